// The only module that talks to the native side. One JSON message protocol; the transport is
// the webview's message handler when there is one, otherwise loopback HTTP with an event stream.
import { targetHash } from './model/target.js';

export function createBridge(transport) {
    let nextId = 1;
    const pending = new Map();
    const listeners = new Map();

    function receive(message) {
        const msg = typeof message === 'string' ? JSON.parse(message) : message;
        if (!msg || typeof msg !== 'object') return;
        if (typeof msg.event === 'string') {
            for (const callback of [...(listeners.get(msg.event) ?? [])]) {
                try {
                    callback(msg.payload);
                } catch (error) {
                    console.error(`listener of ${msg.event} failed:`, error);
                }
            }
            return;
        }
        const call = pending.get(msg.id);
        if (!call) return;
        pending.delete(msg.id);
        if (msg.ok) call.resolve(msg.value ?? null);
        else call.reject(new Error(msg.error ?? `${call.cmd} failed`));
    }

    // `options` are for the transport only (what a dashboard it opens should show); they never
    // reach the native side.
    function call(cmd, args = {}, options = {}) {
        const id = nextId++;
        return new Promise((resolve, reject) => {
            pending.set(id, { cmd, resolve, reject });
            let sent;
            try {
                transport.beforeCall?.(cmd, options);
                sent = transport.post(JSON.stringify({ id, cmd, args }));
            } catch (error) {
                sent = Promise.reject(error);
            }
            Promise.resolve(sent).then(
                (answer) => {
                    if (answer === undefined || answer === null) return;
                    receive(answer);
                    // An answer that settles nothing (a refusal without our id) must not leave
                    // the call waiting forever.
                    if (pending.delete(id)) reject(new Error(`${cmd}: ${answer.error ?? 'no answer'}`));
                },
                (error) => {
                    if (!pending.delete(id)) return;
                    reject(new Error(`${cmd}: ${error?.message ?? error}`));
                },
            );
        });
    }

    // Registration is immediate; the returned function ends the listening.
    function listen(event, callback) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        const set = listeners.get(event);
        const entry = (payload) => callback(payload);
        set.add(entry);
        return () => set.delete(entry);
    }

    transport.onMessage?.(receive);
    return { call, listen, receive };
}

// WKWebView and WebKitGTK: requests go out as text; answers and events come back through
// window.__zelk.receive, evaluated by the native side.
export function webkitTransport(win) {
    const handler = win.webkit.messageHandlers.zelk;
    return {
        post(text) {
            handler.postMessage(text);
            return undefined;
        },
        onMessage(receive) {
            win.__zelk = { receive };
        },
    };
}

export function pageLabel(search) {
    return new URLSearchParams(search).get('view') === 'dashboard' ? 'dashboard' : 'popover';
}

// Loopback web backend: the per-launch token and the label come from the page's own address.
export function webTransport(win) {
    const params = new URLSearchParams(win.location.search);
    const token = encodeURIComponent(params.get('token') ?? '');
    const label = pageLabel(win.location.search);
    return {
        // In a browser the dashboard "window" is a tab only the page can open, and only while
        // the click that asked for it is still being handled: so it happens here, before the
        // request goes out. An open dashboard tab is focused, not reloaded; a new one is told
        // in its address what to show, since it would miss the event that says so.
        beforeCall(cmd, options = {}) {
            if (cmd !== 'show_dashboard' || label === 'dashboard') return;
            const tab = win.open('', 'zelk-dashboard');
            if (!tab) return;
            try {
                if (tab.location.href === 'about:blank') {
                    tab.location.href = `/?view=dashboard&token=${token}${targetHash(options.target)}`;
                }
            } catch {
                // Not ours to look into: leave it as it is.
            }
            tab.focus?.();
        },
        async post(text) {
            const hidesItself = label === 'popover' && JSON.parse(text).cmd === 'hide_popover';
            const response = await win.fetch(`/bridge?label=${label}&token=${token}`, {
                method: 'POST',
                headers: { 'Content-Type': 'application/json' },
                body: text,
            });
            const body = await response.text();
            // The popover "window" is a tab: hidden, it closes (where the browser lets a page
            // close its own tab).
            if (hidesItself && response.status === 200) win.close?.();
            try {
                return JSON.parse(body);
            } catch {
                throw new Error(`HTTP ${response.status} ${body.slice(0, 200)}`.trim());
            }
        },
        onMessage(receive) {
            const source = new win.EventSource(`/events?token=${token}`);
            source.onmessage = (event) => {
                try {
                    receive(JSON.parse(event.data));
                } catch (error) {
                    console.error('unreadable event:', event.data, error);
                }
            };
        },
    };
}

export function chooseTransport(win) {
    if (win.webkit?.messageHandlers?.zelk) return webkitTransport(win);
    return webTransport(win);
}

let shared = null;

// The page's one bridge, made on first use so importing this module has no side effects.
export function pageBridge() {
    if (!shared) shared = createBridge(chooseTransport(globalThis.window));
    return shared;
}

export function setPageBridge(bridge) {
    shared = bridge;
}
