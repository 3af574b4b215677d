import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';
import { deferred, fakeNative, fakeTransport, settle } from './fake_transport.mjs';

const { createBridge, webTransport, webkitTransport, chooseTransport, pageLabel } = await import(src('bridge.js'));
const { createPage } = await import(src('page.js'));
const { applyTheme } = await import(src('theme.js'));

const snap = (lastRefresh) => ({ cursorStatus: 'ok', lastRefresh, rollups: [] });

test('bridge: one promise per call, rejected with the error text', async () => {
    const transport = fakeTransport((req) => {
        if (req.cmd === 'bad') throw new Error('unknown command "bad"');
        return { echo: req.args };
    });
    const bridge = createBridge(transport);
    const [a, b] = await Promise.all([bridge.call('one', { x: 1 }), bridge.call('two')]);
    assert.deepEqual(a, { echo: { x: 1 } });
    assert.deepEqual(b, { echo: {} });
    assert.deepEqual(transport.requests.map((r) => [r.id, r.cmd]), [[1, 'one'], [2, 'two']]);
    await assert.rejects(bridge.call('bad'), { message: 'unknown command "bad"' });
});

test('bridge: a failed or unanswerable post rejects instead of hanging', async () => {
    const down = createBridge({ post: () => Promise.reject(new Error('connection refused')) });
    await assert.rejects(down.call('store_get'), { message: 'store_get: connection refused' });
    const refused = createBridge({ post: () => Promise.resolve({ error: 'forbidden' }) });
    await assert.rejects(refused.call('store_get'), { message: 'store_get: forbidden' });
    const throwing = createBridge({
        post: () => {
            throw new Error('no handler');
        },
    });
    await assert.rejects(throwing.call('emit'), { message: 'emit: no handler' });
});

test('bridge: events reach listeners of their name until unlisten', () => {
    const transport = fakeTransport();
    const bridge = createBridge(transport);
    const seen = [];
    const stop = bridge.listen('rollups-updated', (p) => seen.push(['a', p]));
    bridge.listen('rollups-updated', (p) => seen.push(['b', p]));
    bridge.listen('open-settings', (p) => seen.push(['c', p]));
    transport.emit('rollups-updated', 1);
    stop();
    transport.emit('rollups-updated', 2);
    bridge.receive('{"event":"open-settings","payload":{}}');
    assert.deepEqual(seen, [['a', 1], ['b', 1], ['b', 2], ['c', {}]]);
});

test('web transport: token and label from the address, events from the stream', async () => {
    const fetched = [];
    const sources = [];
    class FakeEventSource {
        constructor(url) {
            this.url = url;
            sources.push(this);
        }
    }
    const win = {
        location: { search: '?view=dashboard&token=a%2Bb' },
        fetch: async (url, init) => {
            fetched.push({ url, init });
            const { id } = JSON.parse(init.body);
            return { status: 200, text: async () => JSON.stringify({ id, ok: true, value: 'v' }) };
        },
        EventSource: FakeEventSource,
    };
    const bridge = createBridge(webTransport(win));
    assert.equal(await bridge.call('cookie_get'), 'v');
    assert.equal(fetched[0].url, '/bridge?label=dashboard&token=a%2Bb');
    assert.equal(fetched[0].init.method, 'POST');
    assert.deepEqual(JSON.parse(fetched[0].init.body), { id: 1, cmd: 'cookie_get', args: {} });
    assert.equal(sources[0].url, '/events?token=a%2Bb');
    const seen = [];
    bridge.listen('refresh-requested', (p) => seen.push(p));
    sources[0].onmessage({ data: '{"event":"refresh-requested","payload":{}}' });
    assert.deepEqual(seen, [{}]);

    const refusing = { ...win, fetch: async () => ({ status: 403, text: async () => 'forbidden' }) };
    await assert.rejects(createBridge(webTransport(refusing)).call('x'), { message: 'x: HTTP 403 forbidden' });
});

test('web transport: show_dashboard opens the dashboard tab within the click, once', async () => {
    const tabs = new Map();
    const opened = [];
    const win = {
        location: { search: '?token=t1' },
        fetch: async (url, init) => {
            const { id } = JSON.parse(init.body);
            return { status: 200, text: async () => JSON.stringify({ id, ok: true, value: null }) };
        },
        EventSource: class {},
        open(url, name) {
            opened.push([url, name]);
            if (!tabs.has(name)) tabs.set(name, { location: { href: 'about:blank' }, focused: 0, focus() { this.focused++; } });
            return tabs.get(name);
        },
    };
    const bridge = createBridge(webTransport(win));
    const first = bridge.call('show_dashboard');
    // Opened synchronously, while the click is still being handled.
    assert.deepEqual(opened, [['', 'zelk-dashboard']]);
    await first;
    const tab = tabs.get('zelk-dashboard');
    assert.equal(tab.location.href, '/?view=dashboard&token=t1');
    tab.location.href = 'http://127.0.0.1:1/?view=dashboard&token=t1#scrolled';
    await bridge.call('show_dashboard');
    assert.equal(tab.location.href, 'http://127.0.0.1:1/?view=dashboard&token=t1#scrolled', 'not reloaded');
    assert.equal(tab.focused, 2);
    await bridge.call('cookie_get');
    assert.equal(opened.length, 2, 'other commands open nothing');
});

test('webkit transport: posts text, native answers through window.__zelk.receive', async () => {
    const posted = [];
    const win = { webkit: { messageHandlers: { zelk: { postMessage: (text) => posted.push(text) } } } };
    const bridge = createBridge(chooseTransport(win));
    const answer = bridge.call('show_dashboard');
    assert.deepEqual(JSON.parse(posted[0]), { id: 1, cmd: 'show_dashboard', args: {} });
    win.__zelk.receive({ id: 1, ok: true, value: null });
    assert.equal(await answer, null);
    const failing = bridge.call('open_url', { url: 'https://evil.test' });
    win.__zelk.receive({ id: 2, ok: false, error: 'open_url: address outside the link scope' });
    await assert.rejects(failing, { message: 'open_url: address outside the link scope' });
    assert.equal(typeof webkitTransport, 'function');
});

test('page label', () => {
    const table = [['?view=dashboard', 'dashboard'], ['?view=dashboard&token=t', 'dashboard'], ['', 'popover'], ['?view=Dashboard', 'popover'], ['?view=', 'popover']];
    for (const [search, label] of table) assert.equal(pageLabel(search), label, search);
});

test('stores open once each, settings saving automatically', async () => {
    const { transport } = fakeNative();
    const page = createPage(createBridge(transport));
    const [a, b] = await Promise.all([page.openStores(), page.openStores()]);
    assert.equal(a, b);
    assert.deepEqual(a.settings, { name: 'settings.json', path: '/data/settings.json', resourceId: 7 });
    const opens = transport.requests.filter((r) => r.cmd === 'store_open').map((r) => r.args);
    assert.deepEqual(opens, [{ autoSave: true, name: 'settings.json' }, { autoSave: false, name: 'cache.json' }]);
});

test('readSettings gives defaults, then what was written', async () => {
    const native = fakeNative();
    const page = createPage(createBridge(native.transport));
    assert.deepEqual(await page.readSettings(), { cursorCookie: '', theme: 'system', keepDeletedLogs: true });
    native.stores['settings.json'].set('theme', null);
    native.stores['settings.json'].set('keepDeletedLogs', null);
    assert.deepEqual(await page.readSettings(), { cursorCookie: '', theme: 'system', keepDeletedLogs: true });
    await page.writeSetting('theme', 'dark');
    await page.writeSetting('cursorCookie', 'abc');
    await page.writeSetting('keepDeletedLogs', false);
    assert.deepEqual(await page.readSettings(), { cursorCookie: 'abc', theme: 'dark', keepDeletedLogs: false });
    assert.equal(native.stores['settings.json'].get('theme'), 'dark');
    assert.equal(native.stores['settings.json'].has('cursorCookie'), false);
    const writes = native.transport.requests.filter((r) => ['store_set', 'cookie_set', 'setting_set'].includes(r.cmd));
    assert.deepEqual(writes.map((r) => [r.cmd, r.args]), [
        ['store_set', { key: 'theme', name: 'settings.json', value: 'dark' }],
        ['cookie_set', { value: 'abc' }],
        ['setting_set', { key: 'keepDeletedLogs', value: false }],
    ]);
    await assert.rejects(page.writeSetting('colour', 'x'), /unknown setting "colour"/);
    native.state.failing.add('cookie_set');
    await assert.rejects(page.writeSetting('cursorCookie', 'x'), { message: 'cookie_set refused' });
});

test('readCachedSnapshot: the data key, or none when absent or null', async () => {
    const native = fakeNative();
    const page = createPage(createBridge(native.transport));
    assert.equal(await page.readCachedSnapshot(), null);
    native.stores['cache.json'].set('data', null);
    assert.equal(await page.readCachedSnapshot(), null);
    native.stores['cache.json'].set('data', snap('2025-12-14T09:41:07.250Z'));
    assert.deepEqual(await page.readCachedSnapshot(), snap('2025-12-14T09:41:07.250Z'));
});

// Cache reads answered only when the test says so, to order them against broadcasts.
function heldCacheNative() {
    const native = fakeNative();
    const cacheRead = deferred();
    const post = native.transport.post;
    native.transport.post = (text) => {
        const req = JSON.parse(text);
        if (req.cmd === 'store_get' && req.args.key === 'data') {
            native.transport.requests.push(req);
            return cacheRead.promise.then((value) => ({ id: req.id, ok: true, value: { exists: true, value } }));
        }
        return post(text);
    };
    return { ...native, cacheRead };
}

test('subscribeSnapshot: cached first, then every broadcast', async () => {
    const native = heldCacheNative();
    const page = createPage(createBridge(native.transport));
    const seen = [];
    page.subscribeSnapshot((s) => seen.push(s.lastRefresh));
    native.cacheRead.resolve(snap('cached'));
    await settle();
    native.transport.emit('rollups-updated', snap('one'));
    native.transport.emit('rollups-updated', snap('one'));
    native.transport.emit('rollups-updated', snap('two'));
    assert.deepEqual(seen, ['cached', 'one', 'one', 'two']);
});

test('subscribeSnapshot: a broadcast before the cached read completes stays', async () => {
    const native = heldCacheNative();
    const page = createPage(createBridge(native.transport));
    const seen = [];
    page.subscribeSnapshot((s) => seen.push(s.lastRefresh));
    native.transport.emit('rollups-updated', snap('live'));
    native.cacheRead.resolve(snap('cached'));
    await settle();
    assert.deepEqual(seen, ['live']);
});

test('subscribeSnapshot: unsubscribing drops a late cached read and later broadcasts', async () => {
    const native = heldCacheNative();
    const page = createPage(createBridge(native.transport));
    const seen = [];
    const stop = page.subscribeSnapshot((s) => seen.push(s.lastRefresh));
    stop();
    native.cacheRead.resolve(snap('cached'));
    await settle();
    native.transport.emit('rollups-updated', snap('live'));
    assert.deepEqual(seen, []);
});

test('subscribeSnapshot: no cache, or a failing read, waits for the first broadcast', async () => {
    for (const failing of [false, true]) {
        const native = fakeNative();
        if (failing) native.state.failing.add('store_get');
        const page = createPage(createBridge(native.transport));
        const seen = [];
        page.subscribeSnapshot((s) => seen.push(s.lastRefresh));
        await settle();
        assert.deepEqual(seen, []);
        native.transport.emit('rollups-updated', snap('first'));
        assert.deepEqual(seen, ['first']);
    }
});

test('requestRefresh and reconnect broadcast through emit', async () => {
    const native = fakeNative();
    const page = createPage(createBridge(native.transport));
    const heard = [];
    page.listen('refresh-requested', (p) => heard.push(['refresh', p]));
    page.listen('open-settings', (p) => heard.push(['settings', p]));
    await page.requestRefresh();
    await page.reconnect();
    await settle();
    assert.deepEqual(native.transport.requests.map((r) => [r.cmd, r.args]), [
        ['emit', { event: 'refresh-requested', payload: {} }],
        ['show_dashboard', {}],
        ['emit', { event: 'open-settings', payload: {} }],
    ]);
    assert.deepEqual(heard, [['refresh', {}], ['settings', {}]]);
});

test('a price refresh and a reprice are refresh requests that say what they ask for', async () => {
    const native = fakeNative();
    const page = createPage(createBridge(native.transport));
    await page.requestPriceRefresh();
    await page.requestReprice();
    assert.deepEqual(native.transport.requests.map((r) => [r.cmd, r.args]), [
        ['emit', { event: 'refresh-requested', payload: { prices: true } }],
        ['emit', { event: 'refresh-requested', payload: { reprice: true } }],
    ]);
});

test('reconnect sends nothing when show_dashboard fails', async () => {
    const native = fakeNative();
    native.state.failing.add('show_dashboard');
    const page = createPage(createBridge(native.transport));
    await assert.rejects(page.reconnect());
    assert.deepEqual(native.transport.requests.map((r) => r.cmd), ['show_dashboard']);
});

function fakeRoot() {
    const attributes = new Map();
    return {
        attributes,
        setAttribute: (name, value) => attributes.set(name, value),
        removeAttribute: (name) => attributes.delete(name),
    };
}

test('theme: applied at start and followed across windows', async () => {
    const native = fakeNative();
    native.stores['settings.json'].set('theme', 'dark');
    const popover = createPage(createBridge(native.transport));
    const root = fakeRoot();
    applyTheme(popover, root);
    await settle();
    assert.equal(root.attributes.get('data-theme'), 'dark');
    // Another window writes through the same store; its change notification reaches this page.
    const dashboard = createPage(createBridge(native.transport));
    await dashboard.writeSetting('theme', 'light');
    await settle();
    assert.equal(root.attributes.get('data-theme'), 'light');
    await dashboard.writeSetting('theme', 'system');
    await settle();
    assert.equal(root.attributes.has('data-theme'), false);
    await dashboard.writeSetting('theme', 'sepia');
    await settle();
    assert.equal(root.attributes.get('data-theme'), 'sepia');
    // A deleted key counts as system; other keys and other stores are ignored.
    native.transport.emit('store://change', { exists: true, key: 'other', path: '', resourceId: 7, value: 'dark' });
    native.transport.emit('store://change', { exists: true, key: 'theme', path: '', resourceId: 8, value: 'dark' });
    assert.equal(root.attributes.get('data-theme'), 'sepia');
    native.transport.emit('store://change', { exists: false, key: 'theme', path: '', resourceId: 7, value: null });
    assert.equal(root.attributes.has('data-theme'), false);
});

test('budgets: read at start, written through setting_set, followed across windows', async () => {
    const native = fakeNative();
    native.stores['settings.json'].set('dailyBudgetUSD', 40);
    native.stores['settings.json'].set('monthlyBudgetUSD', 'lots'); // no budget
    const popover = createPage(createBridge(native.transport));
    const seen = [];
    const stop = popover.watchBudgets((budgets) => seen.push(budgets));
    await settle();
    assert.deepEqual(seen, [{ dailyUSD: 40, monthlyUSD: null }]);
    assert.deepEqual(await popover.readBudgets(), { dailyUSD: 40, monthlyUSD: null });

    const dashboard = createPage(createBridge(native.transport));
    await dashboard.writeSetting('monthlyBudgetUSD', 400);
    await dashboard.writeSetting('dailyBudgetUSD', null);
    await settle();
    assert.deepEqual(seen.slice(1), [
        { dailyUSD: 40, monthlyUSD: 400 },
        { dailyUSD: null, monthlyUSD: 400 },
    ]);
    assert.deepEqual(
        native.transport.requests.filter((r) => r.cmd === 'setting_set').map((r) => r.args),
        [
            { key: 'monthlyBudgetUSD', value: 400 },
            { key: 'dailyBudgetUSD', value: null },
        ],
    );
    assert.equal(native.stores['settings.json'].has('dailyBudgetUSD'), false);
    stop();
    await dashboard.writeSetting('dailyBudgetUSD', 5);
    await settle();
    assert.equal(seen.length, 3, 'nothing after stopping');
});

test('budgets: a change heard before the first read wins over it', async () => {
    const answer = deferred();
    const transport = fakeTransport((req) => {
        if (req.cmd !== 'store_get') return { path: '/s', resourceId: 7 };
        return req.args.key === 'dailyBudgetUSD' ? answer.promise : { exists: false, value: null };
    });
    const seen = [];
    createPage(createBridge(transport)).watchBudgets((budgets) => seen.push(budgets));
    await settle();
    transport.emit('store://change', { exists: true, key: 'dailyBudgetUSD', resourceId: 7, value: 25 });
    assert.deepEqual(seen, [], 'nothing before the read');
    answer.resolve({ exists: true, value: 40 });
    await settle();
    assert.deepEqual(seen, [{ dailyUSD: 25, monthlyUSD: null }]);
});

test('theme: no attribute when the settings cannot be opened', async () => {
    const native = fakeNative();
    native.state.failing.add('store_open');
    const root = fakeRoot();
    applyTheme(createPage(createBridge(native.transport)), root);
    await settle();
    assert.equal(root.attributes.size, 0);
});

test('openDay shows the dashboard, then tells it the day; a new dashboard tab gets it in its address', async () => {
    const native = fakeNative();
    const page = createPage(createBridge(native.transport));
    const heard = [];
    page.listen('open-day', (p) => heard.push(p));
    await page.openDay('2025-12-10');
    await settle();
    assert.deepEqual(native.transport.requests.map((r) => [r.cmd, r.args]), [
        ['show_dashboard', {}],
        ['emit', { event: 'open-day', payload: { date: '2025-12-10' } }],
    ]);
    assert.deepEqual(heard, [{ date: '2025-12-10' }]);

    const tabs = [];
    const win = {
        location: { search: '?token=t1' },
        fetch: async (url, init) => {
            const { id } = JSON.parse(init.body);
            return { status: 200, text: async () => JSON.stringify({ id, ok: true, value: null }) };
        },
        EventSource: class {},
        open() {
            const tab = { location: { href: 'about:blank' }, focus() {} };
            tabs.push(tab);
            return tab;
        },
    };
    const web = createPage(createBridge(webTransport(win)));
    await web.openDay('2025-12-10');
    await web.reconnect();
    assert.deepEqual(tabs.map((t) => t.location.href), [
        '/?view=dashboard&token=t1#day=2025-12-10',
        '/?view=dashboard&token=t1#settings',
    ]);
});

test('app config: asked once, read defensively, asked again after a failure', async () => {
    const native = fakeNative();
    let answers = 0;
    const post = native.transport.post;
    native.transport.post = (text) => {
        const req = JSON.parse(text);
        if (req.cmd !== 'app_config') return post(text);
        native.transport.requests.push(req);
        answers++;
        if (answers === 1) return Promise.resolve({ id: req.id, ok: false, error: 'app_config: not yet' });
        return Promise.resolve({
            id: req.id,
            ok: true,
            value: {
                platform: 'macos',
                logRoots: { claude: ['~/.claude/projects', 7], codex: ['~/.codex/sessions'], odd: 'x' },
                loginItemRefusal: 'Move Zelk to Applications to start it at login',
            },
        });
    };
    const page = createPage(createBridge(native.transport));
    assert.deepEqual(await page.appConfig(), { platform: null, logRoots: {}, loginItemRefusal: null });
    const [a, b] = await Promise.all([page.appConfig(), page.appConfig()]);
    assert.equal(a, b);
    assert.deepEqual(a, {
        platform: 'macos',
        logRoots: { claude: ['~/.claude/projects'], codex: ['~/.codex/sessions'] },
        loginItemRefusal: 'Move Zelk to Applications to start it at login',
    });
    await page.appConfig();
    assert.equal(answers, 2);
});

test('tray: followed from the answer, then from every change; a change heard first wins', async () => {
    const answer = deferred();
    const transport = fakeTransport((req) => (req.cmd === 'tray_status' ? answer.promise : null));
    const page = createPage(createBridge(transport));
    const seen = [];
    const stop = page.followTray((shown) => seen.push(shown));
    transport.emit('tray-status', { shown: false });
    answer.resolve({ shown: true });
    await settle();
    assert.deepEqual(seen, [false], 'the older answer does not undo the event');
    transport.emit('tray-status', { shown: true });
    transport.emit('tray-status', { shown: 'yes' });
    stop();
    transport.emit('tray-status', { shown: false });
    assert.deepEqual(seen, [false, true, null]);

    const quiet = fakeTransport((req) => (req.cmd === 'tray_status' ? { shown: null } : null));
    const later = [];
    createPage(createBridge(quiet)).followTray((shown) => later.push(shown));
    await settle();
    assert.deepEqual(later, [null], 'no word from the native side: no tray state');
});

test('quit and hidePopover are the native commands of their names', async () => {
    const transport = fakeTransport(() => null);
    const page = createPage(createBridge(transport));
    await page.hidePopover();
    await page.quit();
    assert.deepEqual(
        transport.requests.map((r) => [r.cmd, r.args]),
        [
            ['hide_popover', {}],
            ['quit', {}],
        ],
    );
});

test('web transport: the popover closes its own tab once hide_popover has answered', async () => {
    const make = (search, status = 200) => {
        const win = {
            closed: 0,
            location: { search },
            fetch: async (url, init) => {
                const { id } = JSON.parse(init.body);
                return { status, text: async () => JSON.stringify({ id, ok: status === 200, value: null, error: 'no' }) };
            },
            EventSource: class {},
            close() {
                this.closed++;
            },
        };
        return { win, bridge: createBridge(webTransport(win)) };
    };
    const popover = make('?token=t');
    await popover.bridge.call('cookie_get');
    assert.equal(popover.win.closed, 0);
    await popover.bridge.call('hide_popover');
    assert.equal(popover.win.closed, 1);
    const dashboard = make('?view=dashboard&token=t');
    await dashboard.bridge.call('hide_popover');
    assert.equal(dashboard.win.closed, 0, 'the dashboard is not the popover');
    const refused = make('?token=t', 403);
    await assert.rejects(refused.bridge.call('hide_popover'));
    assert.equal(refused.win.closed, 0, 'a refused hide leaves the tab');
});
