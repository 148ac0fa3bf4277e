// The Settings form's fields as data: key, value type, control, range or choices,
// label and help, and when each shows. The view builds its controls from these and
// read_form checks by them.

const hf = (c) => c.modem?.mode !== 'fm';
const fm = (c) => c.modem?.mode === 'fm';
const recording = (c) => { const r = String(c.log?.record ?? ''); return r !== '' && r !== 'off'; };
const method = (c) => c.ptt?.method ?? 'host';
const keyed_by_modem = (c) => !['host', 'vox'].includes(method(c));
const is = (m) => (c) => method(c) === m;
// Unset, the backend is the system's own (ALSA here), as the engine reads it.
const backend = (c) => c.audio?.backend ?? 'alsa';

export const SECTIONS = [
  { id: 'station', title: 'Station', icon: 'station', text: 'Your calls.' },
  { id: 'audio', title: 'Audio', icon: 'audio', text: '' },
  { id: 'ptt', title: 'PTT', icon: 'ptt', text: 'How the transmitter is keyed. The PTT ON / OFF lines always go to the client too.' },
  { id: 'rig', title: 'Radio control (CAT)', icon: 'antenna', text: 'Corvane talks to the radio over its CAT port through Hamlib (built in, no rigctld needed): it keys the transmitter and, as you choose, shows and sets the frequency and mode.' },
  { id: 'usb', title: 'USB', icon: 'plug', text: "Radio interfaces on the phone's USB port that this app drives itself: USB serial adapters (the (tr)uSDX, RTS/DTR PTT) and CM108-family sound cards (GPIO PTT).", android: true },
  { id: 'ports', title: 'TCP ports', icon: 'ports', text: 'Where clients (PAT, …) and this app reach the modem.' },
  { id: 'modem', title: 'Modem', icon: 'modem', text: 'What the modem starts with until a client says otherwise.' },
  { id: 'log', title: 'Logging', icon: 'note', text: "The engine's host log and recordings." },
  { id: 'engine', title: 'Engine', icon: 'cpu', text: 'This app can run the headless corvane for you, or connect to one already running.' },
  { id: 'interface', title: 'Interface', icon: 'window', text: "This app's own preferences, kept on this computer." },
  { id: 'toml', title: 'TOML', icon: 'code', text: 'The config file as it will be written. Edit and apply to load it into the form.' },
];

const opts = (...pairs) => pairs.map(([value, label]) => ({ value, label: label ?? value }));

export const FIELDS = [
  // Station
  { section: 'station', key: 'station.mycalls', type: 'list', control: 'text', placeholder: 'e.g. N0CALL N0CALL-1', label: 'Calls at start', help: "Up to five, as a client's MYCALL would set them. Clients usually send their own.", upper: true },
  { section: 'station', key: 'station.cw_id', type: 'bool', control: 'switch', label: 'CW ID after every link', help: 'Otherwise only US-format calls send one.', show: hf },

  // Audio (device choices are filled from the device lists)
  { section: 'audio', key: 'audio.backend', type: 'str', control: 'select', label: 'Backend', options: [] },
  { section: 'audio', key: 'audio.input', type: 'str', control: 'device', list: 'input', label: 'Input device', help: 'Where the receiver audio comes from.', show: (c) => !['trusdx', 'null'].includes(backend(c)) },
  { section: 'audio', key: 'audio.output', type: 'str', control: 'device', list: 'output', label: 'Output device', help: 'Where the transmit audio goes.', show: (c) => !['trusdx', 'null'].includes(backend(c)) },
  { section: 'audio', key: 'audio.monitor', type: 'str', control: 'device', list: 'monitor', label: 'Output monitor', help: "PulseAudio: the output sink's monitor, used to measure the real output latency.", show: (c) => backend(c) === 'pulse' },
  { section: 'audio', key: 'audio.tlength_ms', type: 'int', control: 'number', min: 10, max: 500, label: 'Device queue', unit: 'ms', help: "Audio queued in front of playback (the (tr)uSDX: the serial port's queue)." },
  { section: 'audio', key: 'audio.realtime', type: 'bool', control: 'switch', label: 'Real-time writer', help: 'SCHED_FIFO for the transmit writer when permitted.', desktop: true },
  { section: 'audio', key: 'audio.input_gain_db', type: 'float', control: 'range', min: -20, max: 20, step: 0.5, label: 'Input gain', value: (v) => `${Number(v) >= 0 ? '+' : ''}${Number(v).toFixed(1)} dB`, show: (c) => !['pulse', 'null'].includes(backend(c)) },
  { section: 'audio', key: 'modem.amp', type: 'float', control: 'range', min: 0.01, max: 1, step: 0.01, label: 'Output level', value: (v) => `${(20 * Math.log10(Math.max(0.0001, Number(v)))).toFixed(1)} dBFS`, show: hf },
  { section: 'audio', key: 'modem.fm_drive', type: 'float', control: 'range', min: -30, max: 0, step: 1, label: 'Drive level', start: -5, value: (v) => `${Number(v)} dB`, show: fm },
  { section: 'audio', key: 'audio.trusdx_port', type: 'str', control: 'text', picker: 'serial', placeholder: '/dev/ttyUSB0 or COM3', label: '(tr)uSDX serial port', check: 'trusdx', help: "Receive and transmit audio and PTT all go over the radio's USB serial port (115200 baud, its CAT); receive is 8-bit at 7825 samples a second (HF 500, 2300 and 2750, FM narrow). Check asks the radio for its ID, frequency and mode. The receive level should put the radio's band noise near -45 dBFS RMS; an output level of about 0.9 drives the radio fully.", show: (c) => backend(c) === 'trusdx' },
  { section: 'audio', key: 'audio.trusdx_speaker', type: 'bool', control: 'switch', label: 'Radio speaker on', help: "The (tr)uSDX's own speaker plays while it streams receive audio.", show: (c) => backend(c) === 'trusdx' },

  // PTT
  { section: 'ptt', key: 'ptt.method', type: 'str', control: 'buttons', label: 'Method', options: opts(['vox', 'VOX'], ['host', 'Client keys'], ['hamlib', "Radio's CAT port (Hamlib)"], ['rigctld', 'rigctld (hamlib)'], ['serial', 'Serial RTS/DTR'], ['cm108', 'USB sound card GPIO (CM108)'], ['trusdx', '(tr)uSDX CAT']) },
  { section: 'ptt', key: 'ptt.rigctld', type: 'addr', control: 'text', placeholder: '127.0.0.1:4532', label: 'rigctld address', check: 'rigctld', help: "Hamlib's network daemon. Check reads its frequency without keying.", show: is('rigctld') },
  { section: 'ptt', key: 'ptt.serial_port', type: 'str', control: 'text', picker: 'serial', placeholder: '/dev/ttyUSB0 or COM3', label: 'Serial port', show: is('serial') },
  { section: 'ptt', key: 'ptt.serial_line', type: 'str', control: 'select', label: 'Line', options: opts(['rts', 'RTS'], ['dtr', 'DTR']), show: is('serial') },
  { section: 'ptt', key: 'ptt.invert', type: 'bool', control: 'switch', label: 'Inverted', help: 'Key by dropping the line.', show: is('serial') },
  { section: 'ptt', key: 'rig.dtr', type: 'str', control: 'select', id: 'ptt-other-dtr', label: 'The other line (DTR)', options: opts(['low', 'Low (default)'], ['high', 'High'], ['leave', 'As the system leaves it']), help: 'Set when the port opens. Linux and macOS raise both lines when a port opens, which keys an interface that wires PTT to this one too: Low keeps it receiving. High for an interface powered from it.', show: (c) => is('serial')(c) && (c.ptt?.serial_line ?? 'rts') !== 'dtr' },
  { section: 'ptt', key: 'rig.rts', type: 'str', control: 'select', id: 'ptt-other-rts', label: 'The other line (RTS)', options: opts(['low', 'Low (default)'], ['high', 'High'], ['leave', 'As the system leaves it']), help: 'Set when the port opens. Linux and macOS raise both lines when a port opens, which keys an interface that wires PTT to this one too: Low keeps it receiving. High for an interface powered from it.', show: (c) => is('serial')(c) && c.ptt?.serial_line === 'dtr' },
  { section: 'ptt', key: 'ptt.cm108_device', type: 'cm108dev', control: 'text', picker: 'hid', placeholder: 'First CM108 / CM119 found', label: 'CM108 device', check: 'cm108', help: 'Empty: the first CM108 / CM119 found. A USB id (VID:PID, e.g. 0d8c:0012) stays the same across reboots; a path (/dev/hidrawN) may not.', show: is('cm108') },
  { section: 'ptt', key: 'ptt.cm108_gpio', type: 'int', control: 'number', min: 1, max: 8, placeholder: '3 (most interfaces)', label: 'GPIO pin', help: 'The pin wired to the PTT transistor.', show: is('cm108') },
  { section: 'ptt', key: 'ptt.lead', type: 'float', control: 'number', min: 0, max: 1, step: 0.005, unit: 's', label: 'Lead', help: 'Keyed this long before the audio.', show: keyed_by_modem },
  { section: 'ptt', key: 'ptt.tail', type: 'float', control: 'number', min: 0, max: 1, step: 0.005, unit: 's', label: 'Tail', help: 'Released this long after it.', show: keyed_by_modem },
  { section: 'ptt', key: 'ptt.max', type: 'float', control: 'number', min: 0, max: 120, step: 1, unit: 's', label: 'Max PTT', help: 'A key held longer is released (and logged). 0: no limit.', show: keyed_by_modem },

  // TCP ports
  { section: 'ports', key: 'host.bind', type: 'str', control: 'text', placeholder: '0.0.0.0', label: 'Bind address', help: 'Every interface by default, so that clients on other machines reach the modem (these ports have no password); 127.0.0.1 for this machine only.' },
  { section: 'ports', key: 'host.cmd_port', type: 'int', control: 'number', min: 1, max: 65534, label: 'Command port', help: 'The data port is the next one.', beside: (v) => `data ${Number(v) + 1}` },
  { section: 'ports', key: 'host.kiss_port', type: 'int', control: 'number', min: 0, max: 65535, label: 'KISS port', help: 'Broadcast frames over KISS. On by default at 8100; 0: off.' },
  { section: 'ports', key: 'host.status_port', type: 'int', control: 'number', min: 0, max: 65535, label: 'Status port', help: "The port of the apps' connection and the web interface; 0 turns it off (an app starting the engine passes its own)." },
  { section: 'ports', key: 'host.status_bind', type: 'str', control: 'text', placeholder: '0.0.0.0', label: 'Status port address', help: 'Every interface by default (other machines need the token); 127.0.0.1 for this machine only.' },
  { section: 'ports', key: 'host.status_token', type: 'str', control: 'secret', placeholder: 'generated at start', label: 'Status port token', help: "Needed by every request from another machine except for the page itself (given as the page's token query parameter); this device's own app and browser need none. Left empty with an address beyond 127.0.0.1, the engine generates one at start and saves it here." },
  { section: 'ports', key: 'host.new_client', type: 'str', control: 'select', label: 'New client', options: opts(['replace', 'Replace'], ['reject', 'Reject']), help: 'A second client on the command or data port: Replace shuts the connected one; Reject keeps it and closes the new one.' },
  { section: 'ports', key: 'host.on_client_gone', type: 'str', control: 'select', label: 'Client gone', options: opts(['disconnect', 'Disconnect'], ['keep', 'Keep the session']), help: 'The application (command port) gone during a call, an incoming connection or a link: Disconnect ends it after the wait below (a link as by DISCONNECT, a call as by ABORT); Keep leaves it running.' },
  { section: 'ports', key: 'host.client_gone_wait', type: 'float', control: 'number', min: 0, max: 300, step: 1, unit: 's', label: 'Client gone wait', help: 'How long the application may be gone before the session is ended; one that reconnects within it keeps the session.' },

  // Modem
  { section: 'modem', key: 'modem.mode', type: 'str', control: 'buttons', label: 'Protocol', options: opts(['hf', 'HF'], ['fm', 'FM']), help: 'HF (SSB) or FM (a VHF/UHF FM radio). Restart to apply.' },
  { section: 'modem', key: 'modem.fm_bandwidth', type: 'str', control: 'buttons', label: 'FM width', options: opts(['narrow', 'Narrow'], ['wide', 'Wide']), help: 'Narrow: 12.5 kHz channels, up to level 11. Wide: 25 kHz channels, up to level 13.', show: fm },
  { section: 'modem', key: 'modem.fm_busy', type: 'str', control: 'buttons', label: 'Busy detection', options: opts(['off', 'Off'], ['low', 'Low'], ['normal', 'Normal'], ['high', 'High']), start: 'normal', help: "When sound on the channel counts as busy (BUSY ON; broadcasts wait); open-squelch noise never does. Off: only the modem's own FM transmissions; Low: a stronger and longer signal; High: a weaker and shorter one. Applies at once.", show: fm },
  { section: 'modem', key: 'modem.fm_digipeater', type: 'upper', control: 'text', placeholder: 'off', label: 'FM digipeater', help: 'Relay links that name this call as a via (CONNECT A B VIA call); empty: off.', show: fm, upper: true },
  { section: 'modem', key: 'modem.bandwidth', type: 'int', control: 'buttons', label: 'Bandwidth', options: opts([500, '500'], [2300, '2300'], [2750, '2750']), help: "Hz, until a client's BW command.", show: hf },
  { section: 'modem', key: 'modem.compression', type: 'str', control: 'select', label: 'Compression', options: opts(['TEXT'], ['FILES'], ['OFF', 'Off']) },
  { section: 'modem', key: 'modem.turnaround', type: 'float', control: 'number', min: 0, max: 2, step: 0.005, unit: 's', label: 'Turnaround', help: 'The answer gap on the air.', show: hf },
  { section: 'modem', key: 'modem.fm_turnaround', type: 'float', control: 'number', min: 0, max: 2, step: 0.005, unit: 's', label: 'Turnaround', help: 'The answer gap on the air (FM).', show: fm },
  { section: 'modem', key: 'modem.persistence', type: 'float', control: 'number', min: 0, max: 1, step: 0.05, label: 'KISS persistence', help: 'p-persistence for broadcasts (0–1).' },
  { section: 'modem', key: 'modem.retries', type: 'int', control: 'number', min: 1, max: 255, label: 'Connect retries', help: 'Connect attempts per call (1–255) until a client sends RETRIES; RETRIES 0 returns to this.', show: hf },
  { section: 'modem', key: 'modem.fm_retries', type: 'int', control: 'number', min: 1, max: 255, label: 'Connect requests', help: 'Connect requests per call (1–255; the FM protocol sends 2) until a client sends RETRIES; RETRIES 0 returns to this.', show: fm },
  { section: 'modem', key: 'modem.listen', type: 'bool', control: 'switch', label: 'Listen at start', help: 'Answer calls before a client says LISTEN ON.' },

  // Logging
  { section: 'log', key: 'log.dir', type: 'str', control: 'text', placeholder: 'none', label: 'Log directory', help: 'Where the host log and the activity log go by default; empty: no host log, and the activity log beside the configuration file.' },
  { section: 'log', key: 'log.level', type: 'str', control: 'select', label: 'Level', options: opts(['off', 'off (no log lines, no log files)'], ['error'], ['warn'], ['info'], ['debug'], ['trace']) },
  { section: 'log', key: 'log.host_file', type: 'str', control: 'text', placeholder: 'auto', label: 'Host log file', help: 'auto: host.log in the log directory (none without one); off: none; or a path.' },
  { section: 'log', key: 'log.activity_file', type: 'str', control: 'text', placeholder: 'auto', label: 'Activity log file', help: 'auto: the activity log in the log directory, else beside the configuration file; off: none; or a path.' },
  { section: 'log', key: 'log.max_mb', type: 'int', control: 'number', min: 0, max: 100000, unit: 'MB', label: 'Rotate at', help: 'Each log file (and standard error when it is a file) is rotated at this size. 0: no cap.' },
  { section: 'log', key: 'log.keep', type: 'int', control: 'number', min: 0, max: 1000, label: 'Rotated files kept', help: 'NAME.1 … NAME.N beside each log file.' },
  { section: 'log', key: 'log.record', type: 'str', control: 'record', placeholder: 'auto', label: 'Recordings folder', help: 'auto, a folder, or a file name ending .flac or .wav.' },
  { section: 'log', key: 'log.record_format', type: 'str', control: 'select', label: 'Format', options: opts(['flac', 'FLAC (lossless, small)'], ['wav', 'WAV']), show: recording },
  { section: 'log', key: 'log.record_mode', type: 'str', control: 'select', label: 'One file per', options: opts(['session', 'Link (10 s before to 2 s after)'], ['run', 'Run of the engine']), show: recording },
  { section: 'log', key: 'log.record_rate', type: 'int', control: 'select', label: 'Sample rate', options: opts([12000, "12 kHz (the modem's rate)"], [48000, '48 kHz (FM wide)']), show: recording },
  { section: 'log', key: 'log.record_max_mb', type: 'int', control: 'number', min: 0, max: 10000000, unit: 'MB', label: 'Keep under', help: 'Files rotate at a quarter of this; the oldest recordings are removed. 0: no limit.', show: recording },
  { section: 'log', key: 'log.record_min_free_mb', type: 'int', control: 'number', min: 0, max: 10000000, unit: 'MB free', label: 'Stop below', help: 'Recording stops (with an activity warning) when the disk has less free.', show: recording },
  { section: 'log', key: 'log.record_max_days', type: 'int', control: 'number', min: 0, max: 100000, unit: 'days', label: 'Remove after', help: '0: kept.', show: recording },
];

export const METHOD_HELP = {
  vox: 'Nothing keys the radio: its VOX does, on the transmit audio. Set the VOX delay short enough for the turnaround.',
  host: 'The modem does not key the radio: the client keys it on the PTT ON / OFF lines.',
  rigctld: 'The modem keys the radio through rigctld (T 1 / T 0), with its round trip added to the lead.',
  hamlib: 'The modem keys the radio through its CAT port (Hamlib, built in): by its PTT command or the RTS / DTR line of that port, set up under Radio control (CAT). The measured round trip is added to the lead.',
  cm108: "The modem keys the radio with a GPIO pin of a CM108 / CM119 USB sound card (the radio interface's own sound chip).",
  trusdx: 'The modem keys the (tr)uSDX over its CAT (TX0 / RX) on the audio port. Keyed the lead plus the serial queue before the audio.',
  serial: "The modem keys the radio with a serial port's RTS or DTR line.",
};

// The backend choices: PulseAudio only on Linux; the default backend's own name.
export function backend_options(platform, defaultBackend = 'alsa') {
  const list = [];
  if (platform === 'linux') list.push({ value: 'pulse', label: 'PulseAudio (Linux, precise timing)' });
  list.push({ value: defaultBackend, label: `${defaultBackend} (Windows, macOS, ALSA; Android)` },
    { value: 'trusdx', label: '(tr)uSDX (USB serial: audio and PTT)' }, { value: 'null', label: 'None (no sound card)' });
  return list;
}
