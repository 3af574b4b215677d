// A stand-in for the native side: records every request and answers through a handler (which
// may return a promise to answer later).
export function fakeTransport(handler = () => null) {
    const requests = [];
    // Every page made on this transport receives every event, like windows of one application.
    const receivers = [];
    const transport = {
        requests,
        post(text) {
            const request = JSON.parse(text);
            requests.push(request);
            let outcome;
            try {
                outcome = { ok: true, value: handler(request) };
            } catch (error) {
                outcome = { ok: false, error: error.message };
            }
            if (outcome.ok && outcome.value && typeof outcome.value.then === 'function') {
                return outcome.value.then((value) => ({ id: request.id, ok: true, value }));
            }
            return Promise.resolve({ id: request.id, ...outcome });
        },
        onMessage(receive) {
            receivers.push(receive);
        },
        // Native → page event.
        emit(event, payload) {
            for (const receive of receivers) receive({ event, payload });
        },
    };
    return transport;
}

// A promise with its resolve handle, for answers the test releases later.
export function deferred() {
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
        resolve = res;
        reject = rej;
    });
    return { promise, resolve, reject };
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));

// A small in-memory native side: two stores, a cookie, and broadcast of emits and changes.
export function fakeNative() {
    const stores = { 'settings.json': new Map(), 'cache.json': new Map() };
    const ids = { 'settings.json': 7, 'cache.json': 8 };
    const state = { cookie: '', loginItem: false, failing: new Set() };
    let transport;
    const handler = (req) => {
        const { cmd, args } = req;
        if (state.failing.has(cmd)) throw new Error(`${cmd} refused`);
        switch (cmd) {
            case 'store_open':
                if (!(args.name in stores)) throw new Error(`store_open: unknown store "${args.name}"`);
                return { path: `/data/${args.name}`, resourceId: ids[args.name] };
            case 'store_get': {
                const map = stores[args.name];
                return map.has(args.key) ? { exists: true, value: map.get(args.key) } : { exists: false, value: null };
            }
            case 'store_set':
                stores[args.name].set(args.key, args.value);
                queueMicrotask(() =>
                    transport.emit('store://change', {
                        exists: true,
                        key: args.key,
                        path: `/data/${args.name}`,
                        resourceId: ids[args.name],
                        value: args.value,
                    }),
                );
                return null;
            case 'setting_set': {
                // The native settings layer: budgets are positive numbers; null removes one;
                // keepDeletedLogs is true or false.
                const map = stores['settings.json'];
                if (args.key === 'keepDeletedLogs') {
                    if (typeof args.value !== 'boolean') throw new Error('cannot write setting keepDeletedLogs: not true or false');
                } else if (args.value !== null && !(typeof args.value === 'number' && args.value > 0)) {
                    throw new Error(`cannot write setting ${args.key}: a budget is a number of dollars`);
                }
                if (args.value === null) map.delete(args.key);
                else map.set(args.key, args.value);
                queueMicrotask(() =>
                    transport.emit('store://change', {
                        exists: args.value !== null,
                        key: args.key,
                        path: '/data/settings.json',
                        resourceId: ids['settings.json'],
                        value: args.value,
                    }),
                );
                return null;
            }
            case 'cookie_get':
                return state.cookie;
            case 'cookie_set':
                state.cookie = args.value;
                return null;
            case 'emit':
                queueMicrotask(() => transport.emit(args.event, args.payload ?? {}));
                return null;
            case 'show_dashboard':
                return null;
            case 'login_item_is_enabled':
                return state.loginItem;
            case 'login_item_enable':
            case 'login_item_disable':
                state.loginItem = cmd === 'login_item_enable';
                return null;
            default:
                throw new Error(`unknown command "${cmd}"`);
        }
    };
    transport = fakeTransport(handler);
    return { transport, stores, state };
}
