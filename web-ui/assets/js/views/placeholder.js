// A view whose controls have not been built into this page yet: its card says so,
// so that the frame, the rail and the routes already hold every view.

import { el } from '../dom.js';

export class PlaceholderView {
  constructor(app, id, title, iconName, text) {
    this.app = app;
    this.id = id;
    this.title = title;
    this.iconName = iconName;
    this.text = text;
  }

  build(section) {
    const { doc } = this.app;
    section.appendChild(
      el(doc, 'div', { class: 'grid' }, [
        el(doc, 'div', { class: 'card span-12' }, [
          el(doc, 'div', { class: 'card-head' }, [
            el(doc, 'span', { class: 'card-icon', icon: this.iconName }),
            el(doc, 'h2', { text: this.title }),
          ]),
          el(doc, 'p', { class: 'muted', text: this.text }),
        ]),
      ]),
    );
  }

  update() {}

  draw() {}
}
