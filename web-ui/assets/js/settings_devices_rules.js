// What the device lists put into the Settings form, without the DOM: the sound
// card choices, the serial-port and HID picker entries with the lines under their
// fields, the Digirig note and what "Use Digirig" writes.

// list: "input" (sources), "output" (sinks) or "monitor" (sources ending .monitor).
export function device_options(entries, list) {
  const names = (Array.isArray(entries) ? entries : [])
    .filter((d) => {
      if (list === 'output') return d?.kind === 'sink';
      if (d?.kind !== 'source') return false;
      return list === 'monitor' ? String(d.name).endsWith('.monitor') : true;
    })
    .map((d) => String(d.name));
  return [{ value: '', label: 'Default device' }, ...names.map((n) => ({ value: n, label: n }))];
}

// allowHere: the host can ask for a USB device's permission itself.
export function serial_entries(ports, allowHere) {
  return (Array.isArray(ports) ? ports : []).map((p) => {
    let label = p.label || (p.desc ? `${p.name} — ${p.desc}` : String(p.name));
    if (p.allowed === false && p.usb_path) {
      if (!allowHere) label = label.replace('tap to allow', 'allow it on the phone');
      return { value: allowHere ? `allow:${p.usb_path}` : '', label };
    }
    return { value: String(p.name), label };
  });
}

export function serial_line(value, ports) {
  const list = Array.isArray(ports) ? ports : [];
  const v = String(value ?? '').trim();
  if (v && !list.some((p) => p.name === v)) {
    return {
      text: `'${v}' is not present now: choose one that is${list.length ? ' (the list beside it)' : ''}.`,
      warn: true,
    };
  }
  if (list.length === 0) return { text: 'No serial ports found.' };
  return { text: `${list.length} serial ports found.` };
}

const hex4 = (n) =>
  Number(n ?? 0)
    .toString(16)
    .padStart(4, '0');
export const usb_id = (d) => `${hex4(d.vid)}:${hex4(d.pid)}`;

export function hid_entries(devices) {
  const list = (Array.isArray(devices) ? devices : []).slice();
  list.sort((a, b) => Number(b.cm108 === true) - Number(a.cm108 === true));
  return list.map((d) => ({
    value: usb_id(d),
    label: `${usb_id(d)} — ${d.cm108 ? 'CM108' : 'other HID'} · ${d.name} (${d.path})`,
  }));
}

export function hid_line(devices) {
  const list = Array.isArray(devices) ? devices : [];
  const cm = list.filter((d) => d.cm108 === true);
  if (cm.length > 0) return { text: `Found: ${cm.map((d) => `${usb_id(d)} ${d.path}`).join(', ')}` };
  if (list.length > 0) return { text: 'No CM108 / CM119 found (other HID devices are in the list).' };
  return { text: 'No HID devices visible.' };
}

export function digirig_line(found, configured, android) {
  let t = found
    ? "Use fills the audio input and output with its sound card, keys the radio with its serial port's RTS line, sets the input gain to -16 dB and has the engine set the card's mixer at every start: speaker (output) -20 dB, microphone capture +9 dB, Auto Gain Control off, microphone monitor muted (Linux; Windows: the output and input volumes only; Save to apply). The transmit level depends on the radio, not the Digirig: set it per radio under Audio (Output level for HF, Drive level for FM) or in the Radio view. The Digirig Mobile keys by RTS; CM108 GPIO PTT is for interfaces wired to the sound card's GPIO."
    : 'No Digirig found now.';
  if (found && android) t += ' On the phone its serial port must be allowed under USB devices.';
  if (configured) {
    t += ` audio.digirig = "${configured}" in the config: the engine finds that Digirig at every start and uses its sound card and serial port in place of the devices below.`;
  }
  return t;
}

// Writes a found Digirig into the form; answers the toast.
export function use_digirig(form, r, cm108) {
  form.audio = {
    ...(form.audio ?? {}),
    digirig: '',
    backend: r.backend,
    input: r.input,
    output: r.output,
    digirig_levels: true,
    input_gain_db: -16,
  };
  form.ptt = { ...(form.ptt ?? {}) };
  let ptt;
  if (cm108 && r.cm108_device) {
    Object.assign(form.ptt, { method: 'cm108', cm108_device: r.cm108_device });
    ptt = `CM108 GPIO ${r.cm108_device}`;
  } else {
    Object.assign(form.ptt, { method: 'serial', serial_port: r.serial_port, serial_line: 'rts' });
    ptt = `RTS on ${r.serial_port}`;
  }
  return `Digirig ${r.n}: audio ${r.input}, PTT ${ptt}, input gain -16 dB, mixer levels at start (Save to apply)`;
}

const USB_USES = { trusdx: 'Use for (tr)uSDX', serial: 'Use for serial PTT', cm108: 'Use for CM108 PTT' };

// One attached USB device: its line and its buttons ({what, label}). The serial
// uses need a kind of its own besides the CM108 GPIO, so a device this app does
// not drive offers none, and one that is both offers all three.
export function usb_device_view(d) {
  const kinds = Array.isArray(d?.kinds) ? d.kinds.map(String) : [];
  const text =
    `${d?.product || d?.manufacturer || 'USB device'} · ${usb_id(d ?? {})} · ${kinds.length ? kinds.join(', ') : 'not a device this app drives'}` +
    (d?.permission ? ` · ${d.name}` : ' · not allowed yet');
  if (!d?.permission) return { text, buttons: [{ what: 'allow', label: 'Allow' }] };
  const uses = [];
  if (kinds.some((k) => k !== 'CM108 GPIO')) uses.push('trusdx', 'serial');
  if (kinds.includes('CM108 GPIO')) uses.push('cm108');
  return { text, buttons: uses.map((what) => ({ what, label: USB_USES[what] })) };
}
