import { useEffect, useState } from 'preact/hooks';
import { popoverModel, statusText } from '../model/popover.js';
import { page } from '../page.js';
import { html } from './html.js';
import { useSnapshot } from './use_snapshot.js';

export const REFRESH_TIMEOUT_MS = 15000;

function ToolRow({ row }) {
    const figures = row.reconnect
        ? html`<button class="reconnect-link" type="button" onClick=${() => page().reconnect().catch(() => {})}>
              Reconnect →
          </button>`
        : html`<span class="muted small">${row.tokensText}</span><span class="tool-cost">${row.costText}</span>`;
    return html`<div class="tool-row" data-tool=${row.tool}>
        <span class="dot" style=${`background:${row.color}`}></span>
        <span class="tool-name">${row.label}</span>
        <span class="leader"></span>
        ${figures}
    </div>`;
}

function BarColumn({ column }) {
    const opacity = column.isToday ? 1 : 0.75;
    return html`<div class="bar-col" title=${column.title} data-date=${column.date}>
        ${column.segments.map(
            (s) =>
                html`<div
                    class="bar-seg"
                    data-tool=${s.tool}
                    style=${`height:${s.height}px;background:${s.color};opacity:${opacity}`}
                ></div>`,
        )}
    </div>`;
}

// Shows snapshots from the native refresh engine and asks it for more; it runs no engine itself.
export function Popover() {
    const snapshot = useSnapshot();
    const [refreshing, setRefreshing] = useState(false);
    const lastRefresh = snapshot?.lastRefresh;

    useEffect(() => setRefreshing(false), [lastRefresh]);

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
    const model = popoverModel(snapshot, now);
    return html`<div class="popover">
        <div class="pop-card">
            <section class="pop-section pop-hero">
                <div class="pop-header">
                    <div>
                        <div class="label">${model.heroLabel}</div>
                        <div class="big" data-figure="today">${model.todayText}</div>
                    </div>
                    <div class="right">
                        <div class="label">THIS MONTH</div>
                        <div class="mid" data-figure="month">${model.monthText}</div>
                    </div>
                </div>
            </section>
            <section class="pop-section pop-tools">
                ${model.tools.map((row) => html`<${ToolRow} key=${row.tool} row=${row} />`)}
            </section>
            <section class="pop-section pop-chart-section">
                <div class="muted small">Last 14 days</div>
                <div class="bars">${model.columns.map((c) => html`<${BarColumn} key=${c.date} column=${c} />`)}</div>
                <div class="bar-labels muted small">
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
