// Bundles the page into a folder: node build.mjs [folder], by default the build folder's
// shell/page/dist (where the native build puts it too). The native side embeds these files,
// so nothing is fetched at run time. ZELK_CURSOR_ORIGIN, when set, must match the native
// build's Cursor origin.
import { build } from 'esbuild';
import { copyFile, mkdir, rm } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, '../build/shell/page/dist'));
const cursorOrigin = process.env.ZELK_CURSOR_ORIGIN || 'https://cursor.com';

await rm(out, { recursive: true, force: true });
await mkdir(out, { recursive: true });
await build({
    entryPoints: [join(here, 'src/main.js')],
    outfile: join(out, 'app.js'),
    bundle: true,
    format: 'iife',
    target: ['safari15', 'chrome100'],
    minify: true,
    legalComments: 'none',
    define: { __ZELK_CURSOR_ORIGIN__: JSON.stringify(cursorOrigin) },
    logLevel: 'warning',
});
for (const file of ['index.html', 'styles.css', 'favicon.svg', 'icons.svg']) {
    await copyFile(join(here, file), join(out, file));
}
