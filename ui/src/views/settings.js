import { useEffect, useRef, useState } from 'preact/hooks';
import { cookieSteps, cursorStatusText, themeChoices } from '../model/settings.js';
import { page } from '../page.js';
import { html } from './html.js';

export const SAVED_MS = 2000;

function Step({ number, parts }) {
    const open = (event, href) => {
        event.preventDefault();
        page().openUrl(href).catch(() => {});
    };
    return html`<li>
        <span class="step-badge">${number}</span>
        <span
            >${parts.map((part) =>
                part.href ? html`<a href=${part.href} onClick=${(e) => open(e, part.href)}>${part.text}</a>` : part.text,
            )}</span
        >
    </li>`;
}

// The cookie, the appearance and launch at login. Each change takes effect at once.
export function Settings({ cursorStatus }) {
    const [cookieText, setCookieText] = useState('');
    const [justSaved, setJustSaved] = useState(false);
    const [launchAtLogin, setLaunchAtLogin] = useState(false);
    const [themeChoice, setThemeChoice] = useState('system');
    const timers = useRef(new Set());
    // What the user touched before the stored values arrived is not overwritten by them.
    const touched = useRef({ cookie: false, theme: false, login: false });

    useEffect(() => {
        let live = true;
        page()
            .readSettings()
            .then(
                ({ cursorCookie, theme }) => {
                    if (!live) return;
                    if (!touched.current.cookie) setCookieText(cursorCookie);
                    if (!touched.current.theme) setThemeChoice(String(theme));
                },
                () => {},
            );
        page()
            .loginItemIsEnabled()
            .then(
                (enabled) => {
                    if (live && !touched.current.login) setLaunchAtLogin(enabled);
                },
                () => {},
            );
        return () => {
            live = false;
            for (const timer of timers.current) clearTimeout(timer);
        };
    }, []);

    const save = async (event) => {
        event.preventDefault();
        try {
            await page().writeSetting('cursorCookie', cookieText.trim());
            await page().requestRefresh();
        } catch {
            return;
        }
        setJustSaved(true);
        // Each Save has its own timer; the first to run out turns the button back.
        const timer = setTimeout(() => {
            timers.current.delete(timer);
            setJustSaved(false);
        }, SAVED_MS);
        timers.current.add(timer);
    };

    const chooseTheme = (value) => {
        touched.current.theme = true;
        setThemeChoice(value);
        page().writeSetting('theme', value).catch(() => {});
    };

    const toggleLogin = (event) => {
        const wanted = event.currentTarget.checked;
        touched.current.login = true;
        setLaunchAtLogin(wanted);
        const change = wanted ? page().loginItemEnable() : page().loginItemDisable();
        change.catch(() => setLaunchAtLogin(!wanted));
    };

    return html`<div class="settings">
        <h2>Settings</h2>
        <div class="setting-row cookie-row">
            <div class="setting-name">Cursor session cookie</div>
            <div class="muted small cursor-status">${cursorStatusText(cursorStatus)}</div>
            <ol class="cookie-steps">
                ${cookieSteps().map((parts, i) => html`<${Step} key=${i} number=${i + 1} parts=${parts} />`)}
            </ol>
            <form class="cookie-input" onSubmit=${save}>
                <input
                    type="password"
                    name="cursor-cookie"
                    placeholder="WorkosCursorSessionToken value"
                    autocomplete="off"
                    spellcheck="false"
                    value=${cookieText}
                    onInput=${(e) => {
                        touched.current.cookie = true;
                        setCookieText(e.currentTarget.value);
                    }}
                />
                <button type="submit" class="save-btn">${justSaved ? 'Saved' : 'Save'}</button>
            </form>
        </div>
        <div class="setting-row appearance-row">
            <div>
                <div class="setting-name">Appearance</div>
                <div class="muted small">System follows your macOS setting</div>
            </div>
            <div class="controls">
                ${themeChoices.map(
                    (choice) =>
                        html`<button
                            key=${choice.value}
                            type="button"
                            class=${choice.value === themeChoice ? 'seg active' : 'seg'}
                            data-theme-choice=${choice.value}
                            onClick=${() => chooseTheme(choice.value)}
                        >
                            ${choice.label}
                        </button>`,
                )}
            </div>
        </div>
        <div class="setting-row launch-row">
            <div>
                <div class="setting-name">Launch at login</div>
                <div class="muted small">Start Zelk automatically in the menu bar</div>
            </div>
            <input type="checkbox" name="launch-at-login" checked=${launchAtLogin} onChange=${toggleLogin} />
        </div>
    </div>`;
}
