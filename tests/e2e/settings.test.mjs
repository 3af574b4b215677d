// The settings section against the real zelk: the cookie (trimmed, kept out of files and
// output, status following the requested refresh), the appearance in both windows, launch at
// login. No Cursor server exists here: every request fails, so the status reports a failure.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { bridgeCall, eventually, missingPrerequisite, setUpWorld } from './harness.mjs';

const skip = missingPrerequisite();

const COOKIE = 'e2e-Secret.Cookie_4711';
const FAILED = [
    "Couldn't reach cursor.com. Zelk will retry automatically.",
    'Your Cursor session ended; paste a new cookie',
];
const LIGHT_BG = 'rgb(238, 242, 247)';
const DARK_BG = 'rgb(15, 23, 36)';

async function readIfThere(path) {
    try {
        return await readFile(path, 'utf8');
    } catch {
        return '';
    }
}

describe('settings', { skip: skip ?? false }, () => {
    let world;
    let dash;
    let pop;

    const status = () => dash.locator('.cursor-status').textContent();
    const popoverBg = () => pop.locator('.popover').evaluate((e) => getComputedStyle(e).backgroundColor);
    const themeOf = (p) => p.evaluate(() => document.documentElement.getAttribute('data-theme'));

    before(async () => {
        world = await setUpWorld();
        dash = await world.open('dashboard');
        pop = await world.open('popover');
        await pop.locator('.status-text', { hasText: 'Updated' }).waitFor();
        await dash.locator('.range-summary', { hasText: '$20.70' }).waitFor();
    });

    after(async () => {
        await world?.tearDown();
    });

    test('before a cookie: not connected, five steps, an empty masked field', async () => {
        assert.equal(await status(), 'Not connected yet.');
        const steps = await dash.locator('.cookie-steps li').evaluateAll((items) =>
            items.map((li) => [li.querySelector('.step-badge').textContent, li.textContent.slice(1)]),
        );
        assert.deepEqual(steps, [
            ['1', 'Open cursor.com/dashboard, log in'],
            ['2', 'Press Ctrl+Shift+I → Application tab'],
            ['3', 'Storage → Cookies → https://cursor.com'],
            ['4', 'Find WorkosCursorSessionToken, copy its value'],
            ['5', 'Paste it below and Save'],
        ]);
        const field = dash.locator('.cookie-input input');
        assert.equal(await field.getAttribute('type'), 'password');
        assert.equal(await field.getAttribute('placeholder'), 'WorkosCursorSessionToken value');
        assert.equal(await field.inputValue(), '');
        assert.equal(await dash.locator('.save-btn').textContent(), 'Save');
        // In a browser the words of the Linux desktop; every field has a label.
        assert.equal(await dash.locator('.appearance-row .muted').textContent(), 'System follows your system setting');
        assert.equal(await dash.locator('.launch-row .muted').textContent(), 'Start Zelk automatically when you log in');
        assert.equal(await dash.getByLabel('Cursor session cookie').getAttribute('name'), 'cursor-cookie');
        assert.equal(await dash.getByLabel('Launch at login').getAttribute('name'), 'launch-at-login');
    });

    test('saving a cookie stores it trimmed and the status follows the refresh', async () => {
        const field = dash.locator('.cookie-input input');
        await field.fill(`  ${COOKIE}\t `);
        await dash.locator('.save-btn').click();
        await dash.locator('.save-btn', { hasText: 'Saved' }).waitFor();
        assert.equal(await field.inputValue(), `  ${COOKIE}\t `, 'the field keeps what was typed');

        await dash.waitForFunction(
            (texts) => texts.includes(document.querySelector('.cursor-status')?.textContent),
            FAILED,
            { timeout: 30_000 },
        );
        const got = await bridgeCall(dash, 'cookie_get');
        assert.deepEqual(got, { id: 900001, ok: true, value: COOKIE });
        // A service out of reach is no reason to reconnect: the popover keeps the Cursor figures
        // and says the sync is retrying.
        const cursorEntry = pop.locator('.tool-entry:has(.tool-row[data-tool="cursor"])');
        await cursorEntry.locator('.tool-note', { hasText: 'at API rates · sync failed; retrying' }).waitFor({ timeout: 30_000 });
        assert.equal(await cursorEntry.locator('.reconnect-link').count(), 0);
        assert.equal((await cursorEntry.locator('.tool-cost').textContent()).trim(), '$0.00');
        await dash.locator('.save-btn', { hasText: /^Save$/ }).waitFor({ timeout: 5_000 });
    });

    test('the appearance choice restyles both windows without a reload', async () => {
        await pop.evaluate(() => (window.__e2eLoaded = true));
        assert.equal(await themeOf(pop), null);
        assert.equal(await popoverBg(), LIGHT_BG);

        await dash.locator('[data-theme-choice="dark"]').click();
        await pop.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
        assert.equal(await popoverBg(), DARK_BG);
        assert.equal(await themeOf(dash), 'dark');
        assert.equal(await dash.locator('.appearance-row .seg.active').textContent(), 'Dark');

        // A forced light palette beats a dark system; "System" hands it back.
        await pop.emulateMedia({ colorScheme: 'dark' });
        await dash.locator('[data-theme-choice="light"]').click();
        await pop.waitForFunction(() => document.documentElement.dataset.theme === 'light');
        assert.equal(await popoverBg(), LIGHT_BG);
        await dash.locator('[data-theme-choice="system"]').click();
        await pop.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
        assert.equal(await popoverBg(), DARK_BG);
        assert.equal(await themeOf(dash), null);
        await pop.emulateMedia({ colorScheme: 'light' });
        assert.equal(await popoverBg(), LIGHT_BG);

        assert.equal(await pop.evaluate(() => window.__e2eLoaded), true, 'the popover page was reloaded');
    });

    test('a reloaded dashboard shows the stored cookie and theme', async () => {
        await dash.locator('[data-theme-choice="dark"]').click();
        await dash.reload();
        await dash.locator('.appearance-row .seg.active', { hasText: 'Dark' }).waitFor();
        // The theme and the settings section read the store separately; either may come first.
        await dash.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
        assert.equal(await themeOf(dash), 'dark');
        await dash.waitForFunction((c) => document.querySelector('.cookie-input input')?.value === c, COOKIE);
        await dash.locator('[data-theme-choice="system"]').click();
        await pop.waitForFunction(() => !document.documentElement.hasAttribute('data-theme'));
    });

    test('launch at login writes and removes the autostart entry', async () => {
        const folder = join(world.root, 'config', 'autostart');
        const box = dash.locator('input[name="launch-at-login"]');
        assert.equal(await box.isChecked(), false);
        await box.check();
        await eventually(async () => (await readdir(folder)).length === 1, 'the autostart entry');
        const [entry] = await readdir(folder);
        assert.match(await readFile(join(folder, entry), 'utf8'), /^\[Desktop Entry\]/m);
        assert.deepEqual(await bridgeCall(dash, 'login_item_is_enabled'), { id: 900001, ok: true, value: true });
        await box.uncheck();
        await eventually(async () => (await readdir(folder)).length === 0, 'the autostart entry to go');
        assert.deepEqual(await bridgeCall(dash, 'login_item_is_enabled'), { id: 900001, ok: true, value: false });
        assert.equal(await box.isChecked(), false);
    });

    test('prices: the snapshot\'s date, then Refresh offers to reprice and repricing keeps every figure', async () => {
        const snapshot = JSON.parse(await readFile(new URL('../../core/prices/litellm_snapshot.json', import.meta.url), 'utf8'));
        const date = new Date(`${snapshot._about.date}T12:00:00Z`).toLocaleDateString('en-US', {
            month: 'long',
            day: 'numeric',
            year: 'numeric',
            timeZone: 'UTC',
        });
        assert.equal(await dash.locator('#prices-updated').textContent(), `Prices updated ${date}`);
        assert.equal(await dash.locator('.reprice-btn').count(), 0);

        // The download cannot get through here; the refresh runs all the same.
        await dash.locator('.refresh-prices-btn').click();
        await dash.locator('.reprice-btn', { hasText: 'Reprice all usage with current prices' }).waitFor();
        await dash.locator('.reprice-btn').click();
        await dash.waitForFunction(
            () => !document.querySelector('.reprice-btn') && document.querySelector('.refresh-prices-btn')?.textContent.trim() === 'Refresh',
        );
        await dash.locator('.range-summary', { hasText: '$20.70' }).waitFor();
        assert.match(world.zelk.stderr, /can't reach the price list: /);
    });

    test('log folders: what each folder holds; a typed folder is added, read and removed', async () => {
        const rows = () =>
            dash.locator('.folder-list li').evaluateAll((items) =>
                items.map((li) => [li.querySelector('.folder-path').textContent, li.querySelector('.folder-status').textContent]),
            );
        assert.deepEqual(await rows(), [
            ['~/.config/claude/projects', 'Not found'],
            ['~/.claude/projects', 'Found, 5 log files'],
            ['~/.codex/sessions', 'Found, 4 log files'],
            ['~/.codex/archived_sessions', 'Not found'],
            ['~/.gemini/tmp', 'Not found'],
            ['~/.qwen/tmp', 'Not found'],
            ['~/.qwen/projects', 'Not found'],
            [`${world.dataDir}/opencode/storage`, 'Not found'],
            [`${world.dataDir}/kilo/storage`, 'Not found'],
            ['~/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks', 'Not found'],
            ['~/.config/Code - Insiders/User/globalStorage/saoudrizwan.claude-dev/tasks', 'Not found'],
            ['~/.config/VSCodium/User/globalStorage/saoudrizwan.claude-dev/tasks', 'Not found'],
            ['~/.config/Cursor/User/globalStorage/saoudrizwan.claude-dev/tasks', 'Not found'],
            ['~/.config/Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks', 'Not found'],
            ['~/.cline/data/tasks', 'Not found'],
            ['~/.cline/data/sessions', 'Not found'],
        ]);

        // Logs from another machine: haiku, 1,000,000 tokens in today = $1.00.
        const extra = join(world.root, 'old machine');
        await mkdir(join(extra, 'p'), { recursive: true });
        const line = {
            cwd: '/home/dev/old',
            message: { id: 'msg_extra', model: 'claude-haiku-4-5', usage: { input_tokens: 1_000_000, output_tokens: 0 } },
            requestId: 'req_extra',
            timestamp: world.cal.stamp(0, 30),
            type: 'assistant',
        };
        await writeFile(join(extra, 'p', 'e.jsonl'), `${JSON.stringify(line)}\n`);
        await dash.locator('input[name="folder-claude"]').fill(`${extra}/`);
        await dash.locator('.folder-tool').first().locator('.folder-add-btn').click();
        await dash.locator('.range-summary', { hasText: '$21.70' }).waitFor();
        await dash.locator('.folder-list li', { hasText: 'Found, 1 log file' }).waitFor();
        const settings = join(world.dataDir, 'dev.vantor.zelk', 'settings.json');
        await eventually(async () => JSON.parse(await readIfThere(settings)).extraLogFolders?.claude?.[0] === extra, 'the added folder in settings.json');

        // A path where there is no folder says why; nothing is added.
        await dash.locator('input[name="folder-codex"]').fill(join(world.root, 'nowhere'));
        await dash.locator('.folder-tool').nth(1).locator('.folder-add-btn').click();
        await dash.locator('.folder-problem', { hasText: 'there is no folder there' }).waitFor();
        assert.equal(await dash.locator('.folder-remove').count(), 1);

        await dash.locator(`button[aria-label="Remove ${extra}"]`).click();
        await dash.locator('.range-summary', { hasText: '$20.70' }).waitFor();
        assert.equal(await dash.locator('.folder-remove').count(), 0);

        // Codex left out: its logs are not read and its usage leaves every figure; counted
        // again, it comes back.
        await dash.locator('input[name="count-codex"]').uncheck();
        await dash.locator('.folder-list li', { hasText: 'Not read: left out' }).first().waitFor();
        await eventually(async () => JSON.parse(await readIfThere(settings)).leftOutTools?.[0] === 'codex', 'leftOutTools in settings.json');
        await eventually(async () => !(await dash.locator('.range-summary').textContent()).includes('$20.70'), 'the figures without Codex');
        await dash.locator('input[name="count-codex"]').check();
        await dash.locator('.range-summary', { hasText: '$20.70' }).waitFor();
    });

    test('the cookie is in no file and no output of zelk', async () => {
        // The theme reaches settings.json after a short delay.
        const settings = join(world.dataDir, 'dev.vantor.zelk', 'settings.json');
        await eventually(async () => /"theme":\s*"system"/.test(await readIfThere(settings)), 'settings.json');
        for (const name of ['settings.json', 'cache.json']) {
            const text = await readIfThere(join(world.dataDir, 'dev.vantor.zelk', name));
            assert.ok(!text.includes(COOKIE), `${name} holds the cookie`);
        }
        assert.ok(!world.zelk.lines.join('\n').includes(COOKIE), 'standard output holds the cookie');
        assert.ok(!world.zelk.stderr.includes(COOKIE), 'standard error holds the cookie');
    });

    test('no script errors on the pages', () => {
        assert.deepEqual(world.pageErrors, []);
    });
});
