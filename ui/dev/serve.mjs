// DEVELOPMENT ONLY, not part of Zelk: serves the built page (build/shell/page/dist) and fakes the native side (stores, cookie,
// events over SSE) with a made-up snapshot, so the views can be looked at in a browser.
// Usage: node dev/serve.mjs [port] [--empty]; ZELK_PAGE_DIST names another built page.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { fixtureSnapshot } from './fixture.mjs';

const dist = process.env.ZELK_PAGE_DIST ?? fileURLToPath(new URL('../../build/shell/page/dist/', import.meta.url));
const port = Number(process.argv[2] ?? 5173);
const empty = process.argv.includes('--empty');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

const stores = { 'settings.json': new Map(), 'cache.json': new Map() };
if (!empty) stores['cache.json'].set('data', fixtureSnapshot());
let cookie = '';
let loginItem = false;
const clients = new Set();

function broadcast(event, payload) {
    for (const res of clients) res.write(`data: ${JSON.stringify({ event, payload })}\n\n`);
}

function handle({ cmd, args }) {
    switch (cmd) {
        case 'store_open':
            return { path: `/dev/${args.name}`, resourceId: args.name === 'settings.json' ? 1 : 2 };
        case 'store_get': {
            const map = stores[args.name];
            return { exists: map.has(args.key), value: map.get(args.key) ?? null };
        }
        case 'store_set':
            stores[args.name].set(args.key, args.value);
            broadcast('store://change', { exists: true, key: args.key, path: `/dev/${args.name}`, resourceId: args.name === 'settings.json' ? 1 : 2, value: args.value });
            return null;
        case 'cookie_get':
            return cookie;
        case 'cookie_set':
            cookie = args.value;
            return null;
        case 'emit':
            broadcast(args.event, args.payload ?? {});
            if (args.event === 'refresh-requested') {
                setTimeout(() => {
                    const snap = fixtureSnapshot(new Date(), cookie ? 'ok' : 'disabled');
                    snap.lastRefresh = new Date().toISOString();
                    stores['cache.json'].set('data', snap);
                    broadcast('rollups-updated', snap);
                }, 1500);
            }
            return null;
        case 'login_item_is_enabled':
            return loginItem;
        case 'login_item_enable':
            loginItem = true;
            return null;
        case 'login_item_disable':
            loginItem = false;
            return null;
        case 'app_config':
            return { logRoots: { claude: ['~/.claude/projects'], codex: ['~/.codex/sessions'] }, platform: 'browser' };
        case 'show_dashboard':
        case 'open_url':
            console.log(cmd, JSON.stringify(args));
            return null;
        default:
            throw new Error(`unknown command "${cmd}"`);
    }
}

createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/events') {
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
        res.write(': open\n\n');
        clients.add(res);
        req.on('close', () => clients.delete(res));
        return;
    }
    if (url.pathname === '/bridge' && req.method === 'POST') {
        let body = '';
        for await (const chunk of req) body += chunk;
        const request = JSON.parse(body);
        let answer;
        try {
            answer = { id: request.id, ok: true, value: handle(request) };
        } catch (error) {
            answer = { error: error.message, id: request.id, ok: false };
        }
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(answer));
        return;
    }
    const file = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    try {
        const data = await readFile(join(dist, file));
        res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
        res.end(data);
    } catch {
        res.writeHead(404);
        res.end('not found');
    }
}).listen(port, '127.0.0.1', () => console.log(`http://127.0.0.1:${port}/ and /?view=dashboard`));
