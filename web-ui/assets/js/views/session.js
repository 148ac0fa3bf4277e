// The Session view: the current or last link in figures and on a timeline, the
// connected clients, the activity log with copy and save, the host-protocol event
// log with its command line, and the links of this run. The texts come from
// session_compute.js; this only paints them, always as text.

import { el, set_attr, set_class, set_hidden, set_text, set_variant } from '../dom.js';
import { error_text } from '../host.js';
import { trace } from '../chart.js';
import { colours } from '../theme.js';
import { card } from './cards.js';
import { engine_now } from '../model.js';
import {
  ACTIVITY_EMPTY,
  ACTIVITY_FILTERS,
  COMMAND_PLACEHOLDER,
  CommandHistory,
  EVENTS_EMPTY,
  EVENT_FILTERS,
  LINKS_EMPTY,
  LINKS_HEAD,
  NO_CLIENT,
  ROWS_MAX,
  TIMELINE,
  TIMELINE_EMPTY,
  TIMELINE_LEGEND,
  activity_filtered,
  activity_note,
  activity_rows,
  activity_text,
  clients_rows,
  copied_text,
  event_log_plan,
  event_row_text,
  line_count,
  link_summary,
  links_rows,
  shown_link,
  timeline_geometry,
} from './session_compute.js';

const STICK_PX = 8;
const HIGHLIGHT_MS = 2500;
const BADGE_KINDS = ['ok', 'muted'];

const at_end = (node) => node.scrollHeight - node.scrollTop - node.clientHeight <= STICK_PX;

export class SessionView {
  constructor(app) {
    this.app = app;
    this.id = 'session';
    this.activityFilter = 'all';
    this.eventFilter = 'all';
    this.search = '';
    this.follow = true;
    this.history = new CommandHistory();
    this.drawn = { events: null, last: null, key: null, count: 0 };
    this.drawnAct = '';
    this.drawnLinks = -1;
    this.timelineKey = '';
    app.doc.addEventListener('show-activity', (e) => this.show_activity_line(e.detail));
  }

  build(section) {
    const { doc } = this.app;
    const D = (cls, props = {}, kids = []) => el(doc, 'div', { class: cls, ...props }, kids);
    const seg = (filters, id, current, on) => {
      const buttons = filters.map((f) => {
        const b = el(doc, 'button', {
          type: 'button',
          text: f.text,
          'aria-pressed': f.id === current ? 'true' : 'false',
          dataset: { filter: f.id },
        });
        b.addEventListener('click', () => on(f.id));
        return b;
      });
      return { node: D('segmented', { id, role: 'group' }, buttons), buttons };
    };

    // link summary and timeline
    this.sumBadge = el(doc, 'span', { class: 'badge', id: 'ses-link-badge', hidden: true });
    this.sumEmpty = el(doc, 'p', { class: 'muted', id: 'ses-link-empty' });
    this.sumFigures = D('figures', { id: 'ses-figures' });
    this.sumCard = card(doc, {
      cls: 'span-12',
      id: 'ses-link',
      icon: 'link',
      title: 'Session',
      tools: [this.sumBadge],
      body: [this.sumEmpty, this.sumFigures],
    });
    this.timeline = el(doc, 'canvas', {
      class: 'timeline',
      id: 'ses-timeline',
      role: 'img',
      'aria-label': TIMELINE_EMPTY,
    });
    const legendKinds = ['tx', 'rx', 'tx-level', 'rx-level', 'snr'];
    const legend = D(
      'legend timeline-legend',
      {},
      TIMELINE_LEGEND.map((t, i) => el(doc, 'span', { class: `legend-${legendKinds[i]}`, text: t })),
    );
    const timelineCard = card(doc, {
      cls: 'span-12',
      id: 'ses-timeline-card',
      icon: 'timeline',
      title: 'Link timeline',
      body: [this.timeline, legend],
    });

    // clients
    this.clients = el(doc, 'tbody', {});
    this.clientsEmpty = el(doc, 'p', { class: 'muted', text: NO_CLIENT });
    this.clientsTable = el(doc, 'table', { class: 'table', hidden: true }, [
      el(doc, 'thead', {}, [el(doc, 'tr', {}, [el(doc, 'th', { text: 'Port' }), el(doc, 'th', { text: 'Client' })])]),
      this.clients,
    ]);
    const clientsCard = card(doc, {
      cls: 'span-4 bp-full-1180',
      id: 'ses-clients',
      icon: 'ports',
      title: 'Clients',
      body: [this.clientsTable, this.clientsEmpty],
    });

    // activity log
    this.actNote = el(doc, 'span', { class: 'muted small', id: 'ses-act-note' });
    this.actSeg = seg(ACTIVITY_FILTERS, 'ses-act-filter', this.activityFilter, (f) => this.set_activity_filter(f));
    this.actCount = el(doc, 'span', { class: 'muted small', id: 'ses-act-count', text: line_count(0) });
    const copy = el(doc, 'button', { class: 'btn btn-small', type: 'button', id: 'ses-act-copy', icon: 'list' }, [
      'Copy',
    ]);
    copy.addEventListener('click', () => this.copy_activity());
    const save = el(doc, 'button', { class: 'btn btn-small', type: 'button', id: 'ses-act-save', icon: 'upload' }, [
      'Save to file',
    ]);
    save.addEventListener('click', () => this.save_activity());
    this.actList = D('log-list activity-list', { id: 'ses-act-list', role: 'log' });
    this.actCard = card(doc, {
      cls: 'span-8 bp-full-1180',
      id: 'ses-activity',
      icon: 'list',
      title: 'Activity log',
      tools: [this.actNote],
      body: [
        D('log-tools', {}, [this.actSeg.node, this.actCount, D('log-tools-right', {}, [copy, save])]),
        this.actList,
      ],
    });

    // event log and the command line
    this.evSeg = seg(EVENT_FILTERS, 'ses-ev-filter', this.eventFilter, (f) => this.set_event_filter(f));
    this.evSearch = el(doc, 'input', {
      class: 'input',
      type: 'search',
      id: 'ses-ev-search',
      placeholder: 'Search',
      'aria-label': 'Search the event log',
      spellcheck: 'false',
    });
    this.evSearch.addEventListener('input', () => {
      this.search = this.evSearch.value;
      this.render_events();
    });
    this.followBox = el(doc, 'input', { type: 'checkbox', id: 'ses-ev-follow', checked: true });
    this.followBox.addEventListener('change', () => {
      this.follow = this.followBox.checked;
      if (this.follow) this.evList.scrollTop = this.evList.scrollHeight;
    });
    const follow = el(doc, 'label', { class: 'switch-label' }, [
      el(doc, 'span', { class: 'switch' }, [this.followBox, el(doc, 'span')]),
      'Follow',
    ]);
    const clear = el(doc, 'button', { class: 'btn btn-small', type: 'button', id: 'ses-ev-clear' }, ['Clear']);
    clear.addEventListener('click', () => this.clear_events());
    this.evList = D('log-list ses-event-list mono', { id: 'ses-ev-list', role: 'log' });
    this.evList.addEventListener('scroll', () => this.on_event_scroll());
    this.cmd = el(doc, 'input', {
      class: 'input mono',
      type: 'text',
      id: 'ses-cmd',
      placeholder: COMMAND_PLACEHOLDER,
      'aria-label': 'Host command',
      spellcheck: 'false',
      autocomplete: 'off',
    });
    this.cmd.addEventListener('keydown', (e) => this.on_cmd_key(e));
    const form = el(doc, 'form', { class: 'command-line', id: 'ses-cmd-form' }, [
      this.cmd,
      el(doc, 'button', { class: 'btn', type: 'submit', id: 'ses-cmd-send' }, ['Send']),
    ]);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      this.send_command();
    });
    const eventsCard = card(doc, {
      cls: 'span-12',
      id: 'ses-events',
      icon: 'code',
      title: 'Event log',
      body: [
        D('log-tools', {}, [this.evSeg.node, this.evSearch, D('log-tools-right', {}, [follow, clear])]),
        this.evList,
        form,
      ],
    });

    // links of this run
    this.links = el(doc, 'tbody', {});
    this.linksEmpty = el(doc, 'p', { class: 'muted', text: LINKS_EMPTY });
    const linksCard = card(doc, {
      cls: 'span-12',
      id: 'ses-links',
      icon: 'session',
      title: 'Links this run',
      body: [
        (this.linksTable = D('table-wrap', { hidden: true }, [
          el(doc, 'table', { class: 'table' }, [
            el(doc, 'thead', {}, [
              el(
                doc,
                'tr',
                {},
                LINKS_HEAD.map((h) => el(doc, 'th', { text: h })),
              ),
            ]),
            this.links,
          ]),
        ])),
        this.linksEmpty,
      ],
    });

    section.appendChild(D('grid', {}, [this.sumCard, timelineCard, clientsCard, this.actCard, eventsCard, linksCard]));
  }

  // ---- update ----

  update(nowMs) {
    const m = this.app.state.model;
    const now = engine_now(m, nowMs);
    this.render_summary(now);
    this.draw_timeline(now, false);
    this.render_clients();
    this.render_activity();
    this.render_events();
    this.render_links();
  }

  render_summary(now) {
    const { doc } = this.app;
    const s = link_summary(this.app.state.model, now);
    set_text(this.sumCard.title_el, s.title);
    set_hidden(this.sumBadge, !s.badge);
    if (s.badge) {
      set_text(this.sumBadge, s.badge.text);
      set_variant(this.sumBadge, 'badge-', BADGE_KINDS, s.badge.kind || 'muted');
    }
    set_text(this.sumEmpty, s.empty);
    set_hidden(this.sumEmpty, !s.empty);
    const key = s.figures.map((f) => f.label).join('|');
    if (this.sumFigures.dataset.key !== key) {
      this.sumFigures.dataset.key = key;
      this.sumFigures.replaceChildren(
        ...s.figures.map((f) =>
          el(doc, 'div', { class: 'figure' }, [
            el(doc, 'span', { class: 'figure-label', text: f.label }),
            el(doc, 'span', { class: 'figure-value' }),
          ]),
        ),
      );
    }
    s.figures.forEach((f, i) => set_text(this.sumFigures.children[i].lastChild, f.value));
  }

  draw_timeline(now, force) {
    const { win, state } = this.app;
    const c = this.timeline;
    const link = shown_link(state.model);
    const w = c.clientWidth;
    const h = c.clientHeight || TIMELINE.height;
    const theme = win.document.documentElement.getAttribute('data-theme') ?? '';
    const key = link
      ? `${link.t0}|${link.t1}|${link.tx.length}|${link.tx.at(-1)?.[1]}|${link.rx.length}|${link.levels.length}|${link.snr.length}|${link.t1 == null ? Math.floor(now * 4) : ''}|${w}x${h}|${theme}`
      : `none|${w}x${h}|${theme}`;
    if (!force && key === this.timelineKey) return;
    this.timelineKey = key;
    if (!w) return;
    const dpr = Math.min(2, win.devicePixelRatio || 1);
    if (c.width !== Math.round(w * dpr)) c.width = Math.round(w * dpr);
    if (c.height !== Math.round(h * dpr)) c.height = Math.round(h * dpr);
    const ctx = c.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    const col = colours(win);
    ctx.font = '10.5px Inter, system-ui, sans-serif';
    const g = timeline_geometry(link, now, w, h);
    if (!g) {
      set_attr(c, 'aria-label', TIMELINE_EMPTY);
      ctx.fillStyle = col['chart-text'];
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(TIMELINE_EMPTY, w / 2, h / 2);
      ctx.textAlign = 'left';
      return;
    }
    set_attr(c, 'aria-label', `Timeline of the link with ${link.peer}`);
    const L = TIMELINE;
    const bottom = h - L.bottom;
    ctx.textBaseline = 'middle';
    ctx.fillStyle = col['chart-text'];
    ctx.fillText('TX', 8, L.txY + L.row / 2);
    ctx.fillText('RX', 8, L.rxY + L.row / 2);
    ctx.strokeStyle = col['grid-line'];
    ctx.lineWidth = 1;
    for (const lb of g.levelLabels) {
      ctx.beginPath();
      ctx.moveTo(L.left, Math.round(lb.y) + 0.5);
      ctx.lineTo(w - L.right, Math.round(lb.y) + 0.5);
      ctx.stroke();
      ctx.fillText(lb.text, 8, lb.y);
    }
    ctx.textAlign = 'right';
    for (const lb of g.snrLabels) ctx.fillText(lb.text, w - 4, lb.y);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (const lb of g.timeLabels) ctx.fillText(lb.text, lb.x, bottom + 4);
    ctx.textAlign = 'left';
    ctx.fillStyle = col.tx;
    for (const b of g.txBars) ctx.fillRect(b.x, L.txY, b.w, L.row);
    ctx.fillStyle = col.rx;
    for (const r of g.rxMarks) ctx.fillRect(r.x - r.w / 2, L.rxY, r.w, L.row);
    ctx.globalAlpha = 0.45;
    for (const r of g.snrMarks) ctx.fillRect(r.x - r.w / 2, L.rxY, r.w, L.row);
    ctx.globalAlpha = 1;
    const steps = (pts, colour) => {
      if (!pts.length) return;
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1.8;
      trace(ctx, pts, true);
      ctx.stroke();
    };
    steps(g.txSteps, col.accent);
    steps(g.rxSteps, col.rx);
    ctx.fillStyle = col.violet;
    for (const d of g.snrDots) {
      ctx.beginPath();
      ctx.arc(d.x, d.y, 2.5, 0, Math.PI * 2);
      ctx.fill();
    }
  }

  render_clients() {
    const { doc } = this.app;
    const rows = clients_rows(this.app.state.model.status);
    const key = JSON.stringify(rows);
    if (this.clients.dataset.key === key) return;
    this.clients.dataset.key = key;
    this.clients.replaceChildren(
      ...rows.map((r) =>
        el(doc, 'tr', {}, [el(doc, 'td', { text: r.port }), el(doc, 'td', { class: 'mono', text: r.client })]),
      ),
    );
    set_hidden(this.clientsEmpty, rows.length > 0);
    set_hidden(this.clientsTable, rows.length === 0);
  }

  // ---- activity log ----

  set_activity_filter(f) {
    this.activityFilter = f;
    this.actSeg.buttons.forEach((b) => set_attr(b, 'aria-pressed', b.dataset.filter === f ? 'true' : 'false'));
    this.render_activity();
  }

  activity_lines() {
    return activity_filtered(this.app.state.model, this.activityFilter);
  }

  render_activity(force = false) {
    const { doc, state } = this.app;
    const m = state.model;
    set_text(this.actNote, activity_note(m));
    const key = `${m.actRev}|${this.activityFilter}`;
    if (!force && key === this.drawnAct) return;
    this.drawnAct = key;
    const list = this.activity_lines();
    set_text(this.actCount, line_count(list.length));
    const stick = at_end(this.actList);
    const rows = activity_rows(list);
    if (!rows.length) {
      this.actList.replaceChildren(el(doc, 'p', { class: 'muted log-empty', text: ACTIVITY_EMPTY }));
      return;
    }
    this.actList.replaceChildren(
      ...rows.map((r) =>
        el(doc, 'div', { class: `log-row kind-row-${r.kind}`, dataset: { t: String(r.t) } }, [
          el(doc, 'span', { class: 'log-time mono', text: r.when }),
          el(doc, 'span', { class: `kind-mark kind-${r.kind}`, title: r.title }),
          el(doc, 'span', { class: 'log-text', text: r.text }),
        ]),
      ),
    );
    if (stick) this.actList.scrollTop = this.actList.scrollHeight;
  }

  async copy_activity() {
    const { state, win, doc } = this.app;
    const list = this.activity_lines();
    if (!list.length) {
      state.toast('No activity lines to copy');
      return;
    }
    const text = activity_text(list);
    let ok = false;
    try {
      await win.navigator.clipboard.writeText(text);
      ok = true;
    } catch {
      // The clipboard refused (no permission, or not a secure context): the old way.
      const area = el(doc, 'textarea', { class: 'offscreen', readonly: true, 'aria-hidden': 'true' });
      area.value = text;
      doc.body.appendChild(area);
      area.select();
      try {
        ok = doc.execCommand('copy');
      } catch {
        ok = false;
      }
      area.remove();
    }
    if (ok) state.toast(copied_text(list.length));
    else state.toast('Not copied: the clipboard refused the text', true);
  }

  async save_activity() {
    const { state, host } = this.app;
    const list = this.activity_lines();
    if (!list.length) {
      state.toast('No activity lines to save');
      return;
    }
    try {
      const answer = await host.call('save_activity', { text: activity_text(list) });
      state.toast(`Saved to ${answer}`);
    } catch (e) {
      state.toast(`Not saved: ${error_text(e)}`, true);
    }
  }

  // Called with the time of an activity line (or null): the whole log, that line
  // in the middle of the list, highlighted for a moment.
  show_activity_line(t) {
    const { win } = this.app;
    this.app.show_view('session');
    this.set_activity_filter('all');
    win.requestAnimationFrame(() =>
      win.requestAnimationFrame(() => {
        this.render_activity(true);
        this.actCard.scrollIntoView({ block: 'start' });
        if (t == null) return;
        const row = [...this.actList.children].findLast((r) => r.dataset.t === String(t));
        if (!row) return;
        this.actList.scrollTop =
          row.offsetTop - this.actList.offsetTop - (this.actList.clientHeight - row.offsetHeight) / 2;
        row.classList.add('is-highlight');
        win.setTimeout(() => row.classList.remove('is-highlight'), HIGHLIGHT_MS);
      }),
    );
  }

  // ---- event log ----

  set_event_filter(f) {
    this.eventFilter = f;
    this.evSeg.buttons.forEach((b) => set_attr(b, 'aria-pressed', b.dataset.filter === f ? 'true' : 'false'));
    this.render_events();
  }

  render_events() {
    const { doc, state } = this.app;
    const events = state.model.events;
    const plan = event_log_plan(events, this.eventFilter, this.search, this.drawn);
    const row = (e) => el(doc, 'div', { class: `log-row ev-${e.kind}`, text: event_row_text(e) });
    if (plan.rebuild) {
      this.evList.replaceChildren(
        ...(plan.rows.length ? plan.rows.map(row) : [el(doc, 'p', { class: 'muted log-empty', text: EVENTS_EMPTY })]),
      );
    } else if (plan.rows.length) {
      this.evList.querySelector('.log-empty')?.remove();
      this.evList.append(...plan.rows.map(row));
      while (this.evList.children.length > ROWS_MAX) this.evList.firstChild.remove();
    } else return;
    if (this.follow) this.evList.scrollTop = this.evList.scrollHeight;
  }

  // Scrolling away from the end stops following; back at the end follows again.
  on_event_scroll() {
    const end = at_end(this.evList);
    if (end !== this.follow) {
      this.follow = end;
      this.followBox.checked = end;
    }
  }

  clear_events() {
    const m = this.app.state.model;
    m.events.length = 0;
    m.logRev++;
    m.rev++;
    this.render_events();
  }

  send_command() {
    const line = this.cmd.value.trim();
    if (!line) return;
    this.app.state.send_host_line(line);
    this.history.add(line);
    this.cmd.value = '';
  }

  on_cmd_key(e) {
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    const text = this.history.step(e.key === 'ArrowUp' ? -1 : 1);
    if (text == null) return;
    e.preventDefault();
    this.cmd.value = text;
  }

  // ---- links of this run ----

  render_links() {
    const { doc, state } = this.app;
    const sessions = state.model.sessions;
    const key = `${sessions.length}|${sessions[0]?.t1}`;
    if (key === this.drawnLinks) return;
    this.drawnLinks = key;
    this.links.replaceChildren(
      ...links_rows(sessions).map((cells) =>
        el(
          doc,
          'tr',
          {},
          cells.map((c, i) => el(doc, 'td', { class: i === 1 ? 'mono' : '', text: c })),
        ),
      ),
    );
    set_hidden(this.linksEmpty, sessions.length > 0);
    set_hidden(this.linksTable, sessions.length === 0);
  }

  draw(force, now) {
    if (force) this.draw_timeline(engine_now(this.app.state.model, now), true);
  }
}
