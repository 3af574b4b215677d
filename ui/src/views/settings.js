import { useEffect, useState } from 'preact/hooks';
import {
    cookieSteps,
    cursorBillingText,
    cursorCompleteText,
    cursorStatusText,
    forgetQuestion,
    KEEP_DELETED_NOTE,
    KEEP_DELETED_TEXT,
    launchNote,
    platformWords,
    priceStatusTexts,
    REPRICE_TEXT,
    retainedText,
    saveProblemText,
    themeChoices,
} from '../model/settings.js';
import { canAskForNotifications } from '../notifications.js';
import { page } from '../page.js';
import { html } from './html.js';
import { LogFolders } from './log_folders.js';
import { useSettingsForm } from './use_settings_form.js';

const BUDGET_FIELDS = [
    { key: 'dailyBudgetUSD', id: 'daily-budget', label: 'Daily budget', note: 'Today’s cost, in US dollars' },
    { key: 'monthlyBudgetUSD', id: 'monthly-budget', label: 'Monthly budget', note: 'This month’s cost, in US dollars' },
];

// Saved when the field is left or Enter is pressed; an empty field means no budget.
function BudgetRow({ field, text, error, actions }) {
    const commit = (event) => {
        event.preventDefault();
        actions.commitBudget(field.key);
    };
    const described = error ? `${field.id}-note ${field.id}-error` : `${field.id}-note`;
    return html`<form class="setting-row budget-row" data-budget=${field.key} onSubmit=${commit}>
        <div>
            <label class="setting-name" for=${field.id}>${field.label}</label>
            <div class="muted small" id=${`${field.id}-note`}>${field.note}; empty for none</div>
            ${error && html`<div class="small budget-error" id=${`${field.id}-error`} role="alert">${error}</div>`}
        </div>
        <div class="budget-input">
            <span class="muted" aria-hidden="true">$</span>
            <input
                type="text"
                inputmode="decimal"
                id=${field.id}
                name=${field.id}
                autocomplete="off"
                spellcheck="false"
                placeholder="none"
                aria-invalid=${error ? 'true' : 'false'}
                aria-describedby=${described}
                value=${text}
                onInput=${(e) => actions.typeBudget(field.key, e.currentTarget.value)}
                onBlur=${() => actions.commitBudget(field.key)}
            />
        </div>
    </form>`;
}

// In a browser, budget alerts need the user's leave to show; the printed line needs none.
function NotificationRow() {
    const [askable, setAskable] = useState(canAskForNotifications());
    if (!askable) return null;
    const ask = () => {
        Promise.resolve(window.Notification.requestPermission()).finally(() => setAskable(canAskForNotifications()));
    };
    return html`<div class="setting-row notify-row">
        <div>
            <div class="setting-name">Budget alerts</div>
            <div class="muted small">Shown by this browser once you allow it</div>
        </div>
        <button type="button" class="allow-notify-btn" onClick=${ask}>Allow notifications</button>
    </div>`;
}

// "Keep usage of deleted logs", what is kept, and "Forget" after a confirmation in place.
function KeepDeletedRow({ form, actions, retained }) {
    const kept = form.keepDeleted ? retainedText(retained) : '';
    return html`<div class="setting-row keep-deleted-row">
        <div>
            <label class="setting-name" for="keep-deleted-logs">${KEEP_DELETED_TEXT}</label>
            <div class="muted small" id="keep-deleted-note">${KEEP_DELETED_NOTE}</div>
            ${kept &&
            html`<div class="small retained-usage">
                <span class="retained-text">${kept}</span>
                ${!form.confirming && html` <button type="button" class="forget-btn" onClick=${() => actions.askForget()}>Forget</button>`}
            </div>`}
            ${form.confirming &&
            html`<div class="small warn forget-confirm" role="alertdialog" aria-label="Confirm">
                <span>${forgetQuestion(retained, form.confirming === 'off')}</span>
                <button type="button" class="forget-confirm-btn" onClick=${() => actions.confirm()}>${form.confirming === 'off' ? 'Turn off and forget' : 'Forget'}</button>
                <button type="button" class="forget-cancel-btn" onClick=${() => actions.cancelConfirm()}>Cancel</button>
            </div>`}
        </div>
        <input
            type="checkbox"
            id="keep-deleted-logs"
            name="keep-deleted-logs"
            aria-describedby="keep-deleted-note"
            checked=${form.keepDeleted && form.confirming !== 'off'}
            onChange=${(e) => actions.toggleKeepDeleted(e.currentTarget.checked, retained)}
        />
    </div>`;
}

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

// The cookie, the budgets, the appearance, launch at login and the prices. Each change takes effect at once.
export function Settings({ cursorStatus, cursorBilling, cursorCompleteFrom, platform, loginRefusal, prices, lastRefresh, saveProblem, retained }) {
    const words = platformWords(platform);
    const [form, actions] = useSettingsForm();
    const { cookieText, justSaved, launchAtLogin, themeChoice } = form;
    const priceTexts = priceStatusTexts(prices);
    const saveText = saveProblemText(saveProblem);
    useEffect(() => actions.snapshotArrived(), [lastRefresh]);

    const save = (event) => {
        event.preventDefault();
        actions.save();
    };

    return html`<div class="settings">
        <h2>Settings</h2>
        ${saveText && html`<div class="small warn save-problem" role="alert">${saveText}</div>`}
        <div class="setting-row cookie-row">
            <label class="setting-name" for="cursor-cookie">Cursor session cookie</label>
            <div class="muted small cursor-status" id="cursor-status">${cursorStatusText(cursorStatus)}</div>
            ${cursorStatus !== 'disabled' &&
            cursorBillingText(cursorBilling) &&
            html`<div class="muted small cursor-billing">${cursorBillingText(cursorBilling)}</div>`}
            ${cursorCompleteText(cursorCompleteFrom) &&
            html`<div class="muted small cursor-complete">${cursorCompleteText(cursorCompleteFrom)}</div>`}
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
        ${BUDGET_FIELDS.map(
            (field) =>
                html`<${BudgetRow}
                    key=${field.key}
                    field=${field}
                    text=${form.budgetText[field.key]}
                    error=${form.budgetError[field.key]}
                    actions=${actions}
                />`,
        )}
        <${NotificationRow} />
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
        <${LogFolders} platform=${platform} lastRefresh=${lastRefresh} />
        <${KeepDeletedRow} form=${form} actions=${actions} retained=${retained} />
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
