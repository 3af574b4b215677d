import { useEffect } from 'preact/hooks';
import { cookieSteps, cursorStatusText, launchNote, platformWords, priceStatusTexts, REPRICE_TEXT, themeChoices } from '../model/settings.js';
import { page } from '../page.js';
import { html } from './html.js';
import { useSettingsForm } from './use_settings_form.js';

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

// The cookie, the appearance, launch at login and the prices. Each change takes effect at once.
export function Settings({ cursorStatus, platform, loginRefusal, prices, lastRefresh }) {
    const words = platformWords(platform);
    const [form, actions] = useSettingsForm();
    const { cookieText, justSaved, launchAtLogin, themeChoice } = form;
    const priceTexts = priceStatusTexts(prices);
    useEffect(() => actions.snapshotArrived(), [lastRefresh]);

    const save = (event) => {
        event.preventDefault();
        actions.save();
    };

    return html`<div class="settings">
        <h2>Settings</h2>
        <div class="setting-row cookie-row">
            <label class="setting-name" for="cursor-cookie">Cursor session cookie</label>
            <div class="muted small cursor-status" id="cursor-status">${cursorStatusText(cursorStatus)}</div>
            <ol class="cookie-steps">
                ${cookieSteps(undefined, platform).map((parts, i) => html`<${Step} key=${i} number=${i + 1} parts=${parts} />`)}
            </ol>
            <form class="cookie-input" onSubmit=${save}>
                <input
                    type="password"
                    id="cursor-cookie"
                    name="cursor-cookie"
                    aria-describedby="cursor-status"
                    placeholder="WorkosCursorSessionToken value"
                    autocomplete="off"
                    spellcheck="false"
                    value=${cookieText}
                    onInput=${(e) => actions.typeCookie(e.currentTarget.value)}
                />
                <button type="submit" class="save-btn">${justSaved ? 'Saved' : 'Save'}</button>
            </form>
        </div>
        <div class="setting-row appearance-row">
            <div>
                <div class="setting-name" id="appearance-name">Appearance</div>
                <div class="muted small">${words.appearance}</div>
            </div>
            <div class="controls" role="group" aria-labelledby="appearance-name">
                ${themeChoices.map(
                    (choice) =>
                        html`<button
                            key=${choice.value}
                            type="button"
                            class=${choice.value === themeChoice ? 'seg active' : 'seg'}
                            data-theme-choice=${choice.value}
                            aria-pressed=${choice.value === themeChoice}
                            onClick=${() => actions.chooseTheme(choice.value)}
                        >
                            ${choice.label}
                        </button>`,
                )}
            </div>
        </div>
        <div class="setting-row launch-row">
            <div>
                <label class="setting-name" for="launch-at-login">Launch at login</label>
                <div class="muted small" id="launch-note">${launchNote(platform, loginRefusal)}</div>
            </div>
            <input type="checkbox" id="launch-at-login" name="launch-at-login" aria-describedby="launch-note" checked=${launchAtLogin} onChange=${(e) => actions.toggleLogin(e.currentTarget.checked)} />
        </div>
        <div class="setting-row prices-row">
            <div>
                <div class="setting-name" id="prices-name">Prices</div>
                <div class="muted small" id="prices-updated">${priceTexts.updated}</div>
                ${priceTexts.problem && html`<div class="small warn prices-problem" role="status">${priceTexts.problem}</div>`}
            </div>
            <div class="controls" role="group" aria-labelledby="prices-name" aria-describedby="prices-updated">
                ${form.prices === 'offered' &&
                html`<button type="button" class="reprice-btn" onClick=${() => actions.reprice()}>${REPRICE_TEXT}</button>`}
                <button type="button" class="refresh-prices-btn" onClick=${() => actions.refreshPrices()}>
                    ${form.prices === 'refreshing' ? 'Refreshing…' : form.prices === 'repricing' ? 'Repricing…' : 'Refresh'}
                </button>
            </div>
        </div>
    </div>`;
}
