// The page shell: one view per page, chosen once from the address; the theme follows the
// setting in every window.
import { render } from 'preact';
import { useEffect } from 'preact/hooks';
import { pageLabel } from './bridge.js';
import { page } from './page.js';
import { followNotifications } from './notifications.js';
import { applyTheme } from './theme.js';
import { Dashboard } from './views/dashboard.js';
import { html } from './views/html.js';
import { Popover } from './views/popover.js';

function Root({ view }) {
    useEffect(() => applyTheme(page(), document.documentElement), []);
    useEffect(() => followNotifications(page()), []);
    return view === 'dashboard' ? html`<${Dashboard} />` : html`<${Popover} />`;
}

// The bridge exists before anything renders, so the native side can deliver to it at once.
page();
render(html`<${Root} view=${pageLabel(window.location.search)} />`, document.getElementById('root'));
