import { useEffect, useRef, useState } from 'preact/hooks';
import { foundTools } from '../model/log_folders.js';
import { popoverModel, statusText } from '../model/popover.js';
import { rovingIndex } from '../model/roving.js';
import { page } from '../page.js';
import { EmptyHomeNote } from './empty_home.js';
import { html } from './html.js';
import { BudgetBar } from './budget_bar.js';
import { useAppConfig } from './use_app_config.js';
import { useBudgets } from './use_budgets.js';
import { useSize } from './use_size.js';
import { useSnapshot } from './use_snapshot.js';

export const REFRESH_TIMEOUT_MS = 15000;

function ToolRow({ row }) {
    const figures = row.action
        ? html`<button
              class=${`reconnect-link ${row.action.kind}`}
              type="button"
              onClick=${() => page().reconnect().catch(() => {})}
          >
              ${row.action.text}
          </button>`
        : html`<span class="muted small">${row.tokensText}</span><span class="tool-cost">${row.costText}</span>`;
    const line = html`<div class="tool-row" data-tool=${row.tool}>
        <span class="dot" style=${`background:${row.color}`}></span>
        <span class="tool-name">${row.label}</span>
        <span class="leader"></span>
        ${figures}
    </div>`;
    if (!row.notes.length) return line;
    return html`<div class="tool-entry">
        ${line}
        ${row.notes.map((note) => html`<div class="tool-note muted small">${note}</div>`)}
    </div>`;
}

// One day of the strip: a button that opens the dashboard on that day's detail.
function BarColumn({ column, tabStop, onKey, onFocus }) {
    const opacity = column.isToday ? 1 : 0.75;
    return html`<button
        type="button"
        class="bar-col"
        title=${column.title}
        aria-label=${column.name}
        data-date=${column.date}
        tabindex=${tabStop ? 0 : -1}
        onKeyDown=${onKey}
        onFocus=${onFocus}
        onClick=${() => page().openDay(column.date).catch(() => {})}
    >
        ${column.segments.map(
            (s) =>
                html`<span
                    class="bar-seg"
                    data-tool=${s.tool}
                    style=${`height:${s.height}px;background:${s.color};opacity:${opacity}`}
                ></span>`,
        )}
    </button>`;
}

// Shows snapshots from the native refresh engine and asks it for more; it runs no engine itself.
export function Popover() {
    const snapshot = useSnapshot();
    const config = useAppConfig();
    const budgets = useBudgets();
    const [refreshing, setRefreshing] = useState(false);
    const [current, setCurrent] = useState(13);
    const stripRef = useRef(null);
    const strip = useSize(stripRef);
    const lastRefresh = snapshot?.lastRefresh;

    useEffect(() => setRefreshing(false), [lastRefresh]);

    // Which tools have a log folder, as the latest pass found them.
    const [found, setFound] = useState(null);
    useEffect(() => {
        page()
            .logFolders()
            .then((folders) => setFound(foundTools(folders)), () => {});
    }, [lastRefresh]);

    // Escape closes the popover, as it closes a menu.
    useEffect(() => {
        const onEscape = (event) => {
            if (event.key !== 'Escape' || event.defaultPrevented) return;
            event.preventDefault();
            page().hidePopover().catch(() => {});
        };
        document.addEventListener('keydown', onEscape);
        return () => document.removeEventListener('keydown', onEscape);
    }, []);

    // A refresh that never reports back must not leave the arrow spinning.
    useEffect(() => {
        if (!refreshing) return undefined;
        const timer = setTimeout(() => setRefreshing(false), REFRESH_TIMEOUT_MS);
        return () => clearTimeout(timer);
    }, [refreshing]);

    const refresh = () => {
        setRefreshing(true);
        page().requestRefresh().catch(() => {});
    };

    const now = new Date();
    const model = popoverModel(snapshot, now, strip.height, budgets, found);
    const onKey = (event, index) => {
        const next = rovingIndex(event.key, index, model.columns.length);
        if (next === null) return;
        event.preventDefault();
        setCurrent(next);
        stripRef.current?.querySelectorAll('.bar-col')[next]?.focus();
    };
    return html`<div class="popover">
        <div class="pop-card">
            <section class="pop-section pop-hero">
                <div class="pop-header">
                    <div>
                        <div class="label">${model.heroLabel}</div>
                        <div class="big" data-figure="today">${model.todayText}</div>
                        ${model.todayBar && html`<${BudgetBar} bar=${model.todayBar} name="today" />`}
                    </div>
                    <div class="right">
                        <div class="label">THIS MONTH</div>
                        <div class="mid" data-figure="month">${model.monthText}</div>
                        ${model.paceText && html`<div class="muted small pace" data-figure="pace">${model.paceText}</div>`}
                        ${model.monthBar && html`<${BudgetBar} bar=${model.monthBar} name="month" />`}
                    </div>
                </div>
            </section>
            <section class="pop-section pop-tools">
                ${model.tools.map((row) => html`<${ToolRow} key=${row.tool} row=${row} />`)}
            </section>
            <section class="pop-section pop-chart-section">
                <div class="muted small" id="strip-caption">Last 14 days</div>
                <div class="bars" ref=${stripRef} role="group" aria-labelledby="strip-caption">
                    ${strip.height > 0 &&
                    model.columns.map(
                        (c, i) =>
                            html`<${BarColumn}
                                key=${c.date}
                                column=${c}
                                tabStop=${i === current}
                                onKey=${(e) => onKey(e, i)}
                                onFocus=${() => setCurrent(i)}
                            />`,
                    )}
                    ${model.emptyHome && html`<${EmptyHomeNote} logRoots=${config.logRoots} className="strip-note" />`}
                </div>
                <div class="bar-labels muted small" aria-hidden="true">
                    <span>${model.firstLabel}</span><span>${model.lastLabel}</span>
                </div>
            </section>
            <footer class="pop-footer">
                <span class="muted small">
                    <span class="status-text">${statusText({ refreshing, snapshot, now })}</span>
                    <button
                        type="button"
                        class=${refreshing ? 'icon-btn spinning' : 'icon-btn'}
                        title="Refresh now"
                        aria-label="Refresh now"
                        onClick=${refresh}
                    >
                        ↻
                    </button>
                </span>
                <button type="button" class="linkish" onClick=${() => page().showDashboard().catch(() => {})}>
                    Open dashboard ↗
                </button>
            </footer>
        </div>
    </div>`;
}
