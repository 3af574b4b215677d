// Texts of the settings section.
import { cursorDomain, cursorOrigin } from '../config.js';

export function cursorStatusText(status, domain = cursorDomain) {
    switch (status) {
        case 'ok':
            return 'Connected. Billed usage is syncing.';
        case 'unauthorized':
            return 'Cookie expired or invalid. Paste a fresh one below.';
        case 'error':
            return `Couldn't reach ${domain}. Zelk will retry automatically.`;
        case 'disabled':
            return 'Not connected yet.';
        default:
            return '';
    }
}

// Each step is a list of parts; a part with `href` is a link the native side opens.
export function cookieSteps(origin = cursorOrigin) {
    const domain = new URL(origin).host;
    return [
        [{ text: 'Open ' }, { text: `${domain}/dashboard`, href: `${origin}/dashboard` }, { text: ', log in' }],
        [{ text: 'Press ⌥⌘I → Application tab' }],
        [{ text: `Storage → Cookies → https://${domain}` }],
        [{ text: 'Find WorkosCursorSessionToken, copy its value' }],
        [{ text: 'Paste it below and Save' }],
    ];
}

export const themeChoices = [
    { value: 'system', label: 'System' },
    { value: 'light', label: 'Light' },
    { value: 'dark', label: 'Dark' },
];
