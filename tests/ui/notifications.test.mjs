import { test } from 'node:test';
import assert from 'node:assert/strict';
import { src } from './helpers.mjs';
import { fakeNative } from './fake_transport.mjs';

const { createBridge } = await import(src('bridge.js'));
const { createPage } = await import(src('page.js'));
const { canAskForNotifications, followNotifications, NOTIFICATION_EVENT } = await import(src('notifications.js'));

function fakeWindow(permission) {
    const shown = [];
    class Notification {
        static permission = permission;
        constructor(title, options) {
            shown.push({ title, ...options });
        }
    }
    return { shown, win: { Notification } };
}

test('notifications: shown only where the user allowed them, until the page stops listening', () => {
    const alert = { body: 'On pace for $1236.00 this month.', tag: 'zelk-budget-daily-2025-03-14-100', title: 'Zelk: $41.20 today — over your $40 daily budget' };
    for (const permission of ['granted', 'default', 'denied']) {
        const native = fakeNative();
        const { shown, win } = fakeWindow(permission);
        const stop = followNotifications(createPage(createBridge(native.transport)), win);
        native.transport.emit(NOTIFICATION_EVENT, alert);
        native.transport.emit(NOTIFICATION_EVENT, { title: 42 }); // unreadable: nothing
        native.transport.emit('something-else', alert);
        assert.deepEqual(shown, permission === 'granted' ? [alert] : [], permission);
        stop();
        native.transport.emit(NOTIFICATION_EVENT, alert);
        assert.equal(shown.length, permission === 'granted' ? 1 : 0);
    }
    // A browser without the API, or one whose constructor refuses, leaves the page working.
    const native = fakeNative();
    followNotifications(createPage(createBridge(native.transport)), {});
    const refusing = { Notification: class { static permission = 'granted'; constructor() { throw new TypeError('Illegal constructor'); } } };
    followNotifications(createPage(createBridge(native.transport)), refusing);
    native.transport.emit(NOTIFICATION_EVENT, alert);
});

test('notifications: the page offers to ask only in a browser that has not been asked', () => {
    const cases = [
        [fakeWindow('default').win, true],
        [fakeWindow('granted').win, false],
        [fakeWindow('denied').win, false],
        [{ ...fakeWindow('default').win, webkit: { messageHandlers: { zelk: {} } } }, false],
        [{}, false],
    ];
    for (const [win, want] of cases) assert.equal(canAskForNotifications(win), want);
});
