// Copies the two variable fonts and their licences out of the fontsource packages
// (installed from package-lock.json) into the page's own folders. The copies are
// committed, so building the program never needs npm; rerun this after an upgrade.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const fonts = [
  { pkg: '@fontsource-variable/inter', file: 'inter-latin-wght-normal.woff2', name: 'Inter' },
  {
    pkg: '@fontsource-variable/jetbrains-mono',
    file: 'jetbrains-mono-latin-wght-normal.woff2',
    name: 'JetBrains Mono',
  },
];

mkdirSync(join(root, 'assets', 'fonts'), { recursive: true });
mkdirSync(join(root, 'fonts'), { recursive: true });
const licences = [];
for (const f of fonts) {
  const dir = join(root, 'node_modules', f.pkg);
  const version = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')).version;
  copyFileSync(join(dir, 'files', f.file), join(root, 'assets', 'fonts', f.file));
  licences.push(
    `${f.name} (${f.file}, from ${f.pkg} ${version})\n\n${readFileSync(join(dir, 'LICENSE'), 'utf8').trim()}\n`,
  );
}
writeFileSync(join(root, 'fonts', 'LICENSE.txt'), licences.join('\n' + '-'.repeat(72) + '\n\n'));
console.log('fonts copied:', fonts.map((f) => f.file).join(', '));
