// Budget alerts in a browser: the web backend sends each one to every open page, and a page
// shows it through the Notification API once the user has allowed it there. One tag per line
// and period, so two open tabs raise one notification between them.
export const NOTIFICATION_EVENT = 'notification://show';

export function followNotifications(layer, win = globalThis.window) {
    return layer.listen(NOTIFICATION_EVENT, (payload) => {
        const Notice = win?.Notification;
        if (!Notice || Notice.permission !== 'granted' || typeof payload?.title !== 'string') return;
        try {
            new Notice(payload.title, { body: String(payload.body ?? ''), tag: String(payload.tag ?? '') });
        } catch {
            // Some browsers allow notifications only from a service worker: the printed line stays.
        }
    });
}

// Whether the page may still ask to show notifications: in a browser (a webview shows them
// natively) that has neither allowed nor refused them yet.
export function canAskForNotifications(win = globalThis.window) {
    return Boolean(win?.Notification) && !win.webkit?.messageHandlers?.zelk && win.Notification.permission === 'default';
}
