// Runs the real zelk on its web backend against a fixture home, and Debian's chromium against it.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { makeCalendar, noonZone, writeFixtureHome } from './fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');

export const ZELK = process.env.ZELK_BIN ?? join(repo, 'build', 'app', 'zelk');
export const CHROMIUM = process.env.ZELK_CHROMIUM ?? '/usr/bin/chromium';
export const ARTIFACTS = process.env.ZELK_E2E_ARTIFACTS ?? join(here, 'artifacts');

export const POPOVER_SIZE = { width: 380, height: 384 };
export const DASHBOARD_SIZE = { width: 980, height: 700 };

// Why the suite cannot run here, or null.
export function missingPrerequisite() {
    if (!existsSync(ZELK)) return `no zelk at ${ZELK} (set ZELK_BIN)`;
    if (!existsSync(CHROMIUM)) return `no chromium at ${CHROMIUM}`;
    for (const module of ['playwright-core', 'axe-core']) {
        try {
            createRequire(join(repo, 'ui', 'package.json')).resolve(module);
        } catch {
            return `${module} is not installed in ui/node_modules`;
        }
    }
    return null;
}

export const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// Runs axe-core (from ui/node_modules, injected into the page) against the WCAG 2.1 A and AA
// rules; answers one line per violation and element, empty when there is none.
export async function axeViolations(page) {
    const path = createRequire(join(repo, 'ui', 'package.json')).resolve('axe-core');
    const source = await readFile(path, 'utf8');
    // Evaluated rather than added as an inline script, which the page's Content-Security-Policy
    // refuses.
    if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
    const violations = await page.evaluate(async (tags) => {
        const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
        return result.violations.map((v) => ({
            id: v.id,
            nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary?.split('\n').slice(1).join(' ').trim()}`),
        }));
    }, AXE_TAGS);
    return violations.flatMap((v) => v.nodes.map((n) => `${v.id} ${n}`));
}

async function loadChromium() {
    const path = createRequire(join(repo, 'ui', 'package.json')).resolve('playwright-core');
    const module = await import(pathToFileURL(path).href);
    return module.chromium ?? module.default.chromium;
}

// A zelk process; its standard output lines are parsed as they come.
class ZelkProcess {
    constructor(child) {
        this.child = child;
        this.lines = [];
        this.stderr = '';
        this.waiters = [];
        this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
        let partial = '';
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (chunk) => {
            const parts = (partial + chunk).split('\n');
            partial = parts.pop();
            for (const line of parts) this.#line(line);
        });
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (chunk) => (this.stderr += chunk));
        this.exited.then(({ code, signal }) => {
            for (const w of this.waiters.splice(0)) {
                w.reject(new Error(`zelk exited (code ${code}, signal ${signal}) while waiting for ${w.what}; stderr:\n${this.stderr}`));
            }
        });
    }

    #line(line) {
        this.lines.push(line);
        for (const w of [...this.waiters]) {
            if (w.match(line)) {
                this.waiters.splice(this.waiters.indexOf(w), 1);
                w.resolve(line);
            }
        }
    }

    // The first line, already printed or still to come, that `match` accepts.
    waitForLine(match, what, timeoutMs = 20_000) {
        const found = this.lines.find(match);
        if (found !== undefined) return Promise.resolve(found);
        return new Promise((resolve, reject) => {
            const waiter = { match, what, resolve, reject };
            const timer = setTimeout(() => {
                this.waiters.splice(this.waiters.indexOf(waiter), 1);
                reject(new Error(`no ${what} from zelk within ${timeoutMs} ms; stdout:\n${this.lines.join('\n')}\nstderr:\n${this.stderr}`));
            }, timeoutMs);
            waiter.resolve = (line) => {
                clearTimeout(timer);
                resolve(line);
            };
            waiter.reject = (error) => {
                clearTimeout(timer);
                reject(error);
            };
            this.waiters.push(waiter);
        });
    }

    titles() {
        return this.lines.filter((l) => l.startsWith('title ')).map((l) => l.slice('title '.length));
    }

    async stop() {
        if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
        const timer = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
        const result = await this.exited;
        clearTimeout(timer);
        return result;
    }
}

// Starts zelk with a private home, data folder and zone; nothing reaches a real keyring, a
// real home or the network (an HTTPS proxy that refuses every connection).
export async function startZelk({ home, dataDir, configDir, tz }) {
    const env = {
        PATH: process.env.PATH ?? '/usr/bin:/bin',
        HOME: home,
        XDG_DATA_HOME: dataDir,
        XDG_CONFIG_HOME: configDir,
        TZ: tz,
        LANG: 'C.UTF-8',
        DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/zelk-e2e-bus',
        https_proxy: 'http://127.0.0.1:9',
        HTTPS_PROXY: 'http://127.0.0.1:9',
        http_proxy: 'http://127.0.0.1:9',
        no_proxy: '',
    };
    const child = spawn(ZELK, ['--web'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const zelk = new ZelkProcess(child);
    const address = (label) => (line) => line.startsWith(`${label} http://127.0.0.1:`);
    const [popover, dashboard] = await Promise.all([
        zelk.waitForLine(address('popover'), 'popover address'),
        zelk.waitForLine(address('dashboard'), 'dashboard address'),
    ]);
    zelk.urls = { popover: popover.split(' ')[1], dashboard: dashboard.split(' ')[1] };
    return zelk;
}

// Each view gets a context of its own, as the app gives each its own window: a page in a
// background tab of a shared window gets few animation frames, which stalls input.
export async function launchBrowser() {
    const chromium = await loadChromium();
    return chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: [
            '--headless',
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
        ],
    });
}

// One test file's world: a fixture home (or an empty one), zelk and a browser.
export async function setUpWorld({ empty = false } = {}) {
    const now = new Date();
    const { offsetHours, tz } = noonZone(now);
    const cal = makeCalendar(now, offsetHours);
    const root = await mkdtemp(join(tmpdir(), 'zelk-e2e-'));
    const home = join(root, 'home');
    const dataDir = join(root, 'data');
    const configDir = join(root, 'config');
    await Promise.all([home, dataDir, configDir].map((d) => mkdir(d, { recursive: true })));
    if (!empty) await writeFixtureHome(home, cal);
    const zelk = await startZelk({ home, dataDir, configDir, tz });
    let browser;
    try {
        browser = await launchBrowser();
    } catch (error) {
        await zelk.stop();
        throw error;
    }
    const world = {
        cal,
        tz,
        root,
        home,
        dataDir,
        zelk,
        browser,
        // Opens a view in a fresh context; `prepare` may set up routes before the page loads.
        async open(view, { size, colorScheme = 'light', prepare } = {}) {
            const context = await browser.newContext({
                timezoneId: tz,
                locale: 'en-US',
                acceptDownloads: true,
                colorScheme,
                viewport: size ?? (view === 'dashboard' ? DASHBOARD_SIZE : POPOVER_SIZE),
            });
            await prepare?.(context);
            const page = await context.newPage();
            page.on('pageerror', (error) => world.pageErrors.push(`${view}: ${error.message}`));
            await page.goto(zelk.urls[view]);
            return page;
        },
        pageErrors: [],
        async tearDown() {
            await browser.close().catch(() => {});
            const exit = await zelk.stop();
            await rm(root, { recursive: true, force: true });
            return exit;
        },
    };
    return world;
}

export async function saveScreenshot(page, name, options = {}) {
    await mkdir(ARTIFACTS, { recursive: true });
    const path = join(ARTIFACTS, `${name}.png`);
    await page.screenshot({ path, ...options });
    return path;
}

// Calls a bridge command from inside a page, with the page's own token and label.
export function bridgeCall(page, cmd, args = {}) {
    return page.evaluate(
        async ([cmd, args]) => {
            const params = new URLSearchParams(location.search);
            const label = params.get('view') === 'dashboard' ? 'dashboard' : 'popover';
            const response = await fetch(`/bridge?label=${label}&token=${params.get('token')}`, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: JSON.stringify({ id: 900001, cmd, args }),
            });
            return response.json();
        },
        [cmd, args],
    );
}

// Polls `check` (which throws or returns false while not yet true) for up to `timeoutMs`.
export async function eventually(check, what, timeoutMs = 5_000) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
        try {
            if ((await check()) !== false) return;
        } catch (error) {
            last = error;
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`${what} did not happen within ${timeoutMs} ms${last ? `: ${last.message}` : ''}`);
}
