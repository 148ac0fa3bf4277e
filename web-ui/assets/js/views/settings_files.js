// The engine's recordings and log files under Settings › Engine: read once each
// time Settings opens (and on Refresh) when the engine offers them, each file with
// its download buttons.

import { el, set_disabled, set_hidden, set_text } from '../dom.js';
import { error_text } from '../host.js';
import { format_size, log_line, logs_summary, recording_line, recordings_summary } from '../settings_rules.js';

const SHOWN_MAX = 100;

export class EngineFiles {
  constructor(view) {
    this.view = view;
    const { doc } = view;
    const head = (title, refresh, extra = []) =>
      el(doc, 'div', { class: 'set-actions' }, [
        el(doc, 'h3', { class: 'set-subhead', text: title }),
        el(doc, 'button', { class: 'btn btn-small', type: 'button', text: 'Refresh', onclick: refresh }),
        ...extra,
      ]);
    this.recNote = el(doc, 'p', { class: 'small', id: 'set-rec-note' });
    this.recList = el(doc, 'div', { id: 'set-rec-list' });
    this.rotate = el(doc, 'button', {
      class: 'btn btn-small',
      type: 'button',
      id: 'set-rec-rotate',
      text: 'Close the current file',
      onclick: () => this.rotate_file(),
    });
    this.recBlock = el(doc, 'div', { class: 'set-block', id: 'set-recordings', hidden: true }, [
      head('Recordings on the engine', () => this.read_recordings(), [this.rotate]),
      this.recNote,
      this.recList,
    ]);
    this.logNote = el(doc, 'p', { class: 'small', id: 'set-logs-note' });
    this.logList = el(doc, 'div', { id: 'set-logs-list' });
    this.logBlock = el(doc, 'div', { class: 'set-block', id: 'set-logs', hidden: true }, [
      head('Log files on the engine', () => this.read_logs()),
      this.logNote,
      this.logList,
    ]);
    this.root = el(doc, 'div', {}, [this.recBlock, this.logBlock]);
    this.wanted = false;
  }

  get st() {
    return this.view.state;
  }

  read() {
    this.wanted = true;
    this.shown();
  }

  // The engine's features come with its status, possibly after Settings opened.
  shown() {
    const rec = this.st.has_feature('recordings');
    const logs = this.st.has_feature('logs');
    set_hidden(this.recBlock, !rec);
    set_hidden(this.logBlock, !logs);
    if (!this.wanted || !(rec || logs)) return;
    this.wanted = false;
    if (rec) this.read_recordings();
    if (logs) this.read_logs();
  }

  async save(cmd, name) {
    try {
      this.st.toast(`Saved ${await this.view.app.host.call(cmd, { name })}`);
    } catch (e) {
      this.st.toast(`${name}: ${error_text(e)}`, true);
    }
  }

  async rotate_file() {
    try {
      this.st.toast(`Closed ${await this.view.app.host.call('recording_rotate', {})}: a new file has started`);
    } catch (e) {
      this.st.toast(error_text(e), true);
    }
    this.read_recordings();
  }

  async read_recordings() {
    const { doc } = this.view;
    let r;
    try {
      r = await this.view.app.host.call('recordings', {});
    } catch (e) {
      set_text(this.recNote, error_text(e));
      return;
    }
    set_text(this.recNote, recordings_summary(r));
    set_disabled(this.rotate, !(r?.enabled && r?.writing));
    const files = r?.enabled && Array.isArray(r.files) ? r.files.slice(0, SHOWN_MAX) : [];
    this.recList.replaceChildren(
      ...files.map((f) => {
        return el(doc, 'div', { class: 'set-file' }, [
          el(doc, 'strong', { class: 'mono small', text: f.name }),
          f.writing ? el(doc, 'span', { class: 'chip chip-warn', text: 'being written' }) : null,
          el(doc, 'p', { class: 'muted small', text: recording_line(f) }),
          el(doc, 'div', { class: 'set-actions' }, [
            el(doc, 'button', {
              class: 'btn btn-small',
              type: 'button',
              text: f.kind === 'audio' ? 'Audio' : 'JSON',
              onclick: () => this.save('recording_save', f.name),
            }),
            f.json
              ? el(doc, 'button', {
                  class: 'btn btn-small',
                  type: 'button',
                  text: `JSON (${format_size(f.json_size)})`,
                  onclick: () => this.save('recording_save', f.json),
                })
              : null,
          ]),
        ]);
      }),
    );
  }

  async read_logs() {
    const { doc } = this.view;
    let r;
    try {
      r = await this.view.app.host.call('logs', {});
    } catch (e) {
      set_text(this.logNote, error_text(e));
      return;
    }
    set_text(this.logNote, logs_summary(r));
    const files = Array.isArray(r?.files) ? r.files : [];
    this.logList.replaceChildren(
      ...files.map((f) => {
        return el(doc, 'div', { class: 'set-file' }, [
          el(doc, 'strong', { class: 'mono small', text: f.name, title: f.path }),
          f.current ? el(doc, 'span', { class: 'chip chip-warn', text: 'being written' }) : null,
          el(doc, 'p', { class: 'muted small', text: log_line(f) }),
          el(doc, 'div', { class: 'set-actions' }, [
            el(doc, 'button', {
              class: 'btn btn-small',
              type: 'button',
              text: 'Download',
              onclick: () => this.save('log_save', f.name),
            }),
          ]),
        ]);
      }),
    );
  }
}
