// DEVELOPMENT ONLY: screenshots of both views in both palettes from a running dev server.
// Usage: node dev/screenshots.mjs <base-url> <out-dir>
import { mkdtemp, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [base = 'http://127.0.0.1:5173', out = '/tmp/zelk-shots'] = process.argv.slice(2);
await mkdir(out, { recursive: true });
const userDataDir = await mkdtemp(join(tmpdir(), 'zelk-chromium-'));
const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const views = [
    ['popover', '/?token=dev', { width: 380, height: 384 }],
    ['dashboard', '/?view=dashboard&token=dev', { width: 980, height: 700 }],
];
for (const scheme of ['light', 'dark']) {
    for (const [name, path, viewport] of views) {
        const p = await context.newPage();
        await p.setViewportSize(viewport);
        await p.emulateMedia({ colorScheme: scheme });
        await p.goto(base + path);
        await p.waitForTimeout(800);
        await p.screenshot({ path: join(out, `${name}-${scheme}.png`), fullPage: name === 'dashboard' && process.env.FULL === '1' });
        await p.close();
    }
}
await context.close();
console.log(`screenshots in ${out}`);
