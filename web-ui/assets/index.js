// The page's entry: start the application frame once the document is parsed.
import { App } from './js/app.js';

const app = new App(window);
app.boot().catch((e) => console.error('start-up failed:', e));
