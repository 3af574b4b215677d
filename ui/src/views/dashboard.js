import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { formatMoney } from '../format.js';
import { chartRows, chartSlots, compressQuietGaps, isQuietGap, rangeTotal, slotOfDate } from '../model/chart.js';
import { dayDetail, quietDetail } from '../model/day_detail.js';
import { budgetBar } from '../model/budget.js';
import { lastDays, monthToDateCost } from '../model/days.js';
import { isEmptyHome } from '../model/popover.js';
import { modelRows, modelTable, projectRows, projectTable } from '../model/tables.js';
import { parseTarget } from '../model/target.js';
import { allToolsShown, costNotes, toolMeta, toolOrder } from '../model/tools.js';
import { OPEN_DAY, OPEN_SETTINGS } from '../events.js';
import { page } from '../page.js';
import { StackedChart } from './chart.js';
import { CostTable } from './cost_table.js';
import { exportCsv } from './csv_export.js';
import { DayDetail, QuietDetail } from './day_detail.js';
import { EmptyHomeNote } from './empty_home.js';
import { html } from './html.js';
import { Settings } from './settings.js';
import { useAppConfig } from './use_app_config.js';
import { useBudgets } from './use_budgets.js';
import { useSnapshot } from './use_snapshot.js';
import { useTrayShown } from './use_tray_shown.js';

const RANGES = [30, 90];
export const NO_USAGE_IN_RANGE = 'No usage in this range';

export function Dashboard() {
    const snapshot = useSnapshot();
    const config = useAppConfig();
    const trayShown = useTrayShown();
    const budgets = useBudgets();
    const [rangeDays, setRangeDays] = useState(30);
    const [toolFilter, setToolFilter] = useState(allToolsShown);
    const [projectsExpanded, setProjectsExpanded] = useState(false);
    // The open detail: { kind: 'day', date } or { kind: 'quiet', from } (the run's first day).
    const [detail, setDetail] = useState(null);
    const settingsRef = useRef(null);
    const chartRef = useRef(null);

    const showSettings = () => settingsRef.current?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    const openDay = (date) => setDetail({ kind: 'day', date });

    useEffect(() => {
        const stops = [page().listen(OPEN_SETTINGS, showSettings), page().listen(OPEN_DAY, (p) => p?.date && openDay(p.date))];
        // A dashboard opened for a purpose carries it in its address; it is followed once.
        const target = parseTarget(window.location.hash);
        if (target) {
            window.history.replaceState(null, '', window.location.pathname + window.location.search);
            if (target.kind === 'settings') setTimeout(showSettings, 0);
            else openDay(target.date);
        }
        return () => stops.forEach((stop) => stop());
    }, []);

    // Today is read when the snapshot or the range changes, so the window moves on after
    // midnight with the next snapshot.
    const rollups = snapshot?.rollups ?? [];
    const days = useMemo(() => lastDays(rollups, rangeDays, new Date()), [snapshot, rangeDays]);
    const rows = useMemo(() => compressQuietGaps(chartRows(days, toolFilter)), [days, toolFilter]);
    const slots = useMemo(() => chartSlots(days, rows), [days, rows]);
    const total = useMemo(() => rangeTotal(days, toolFilter), [days, toolFilter]);
    const models = useMemo(() => modelRows(days), [days]);
    const projects = useMemo(() => projectRows(days), [days]);
    const emptyText = snapshot ? NO_USAGE_IN_RANGE : null;
    const monthBar = snapshot ? budgetBar(monthToDateCost(rollups, new Date()), budgets.monthlyUSD, 'monthly') : null;

    const toggleTool = (tool, shown) => setToolFilter((filter) => ({ ...filter, [tool]: shown }));

    const openSlot = (index) => {
        const slot = slots[index];
        if (isQuietGap(rows[index])) setDetail({ kind: 'quiet', from: slot.key });
        else setDetail({ kind: 'day', date: slot.key });
    };

    // Focus goes back to the chart's slot that holds the day (or starts the quiet run).
    const closeDetail = () => {
        const key = detail?.kind === 'day' ? detail.date : detail?.from;
        setDetail(null);
        const index = slotOfDate(slots, days, key);
        const buttons = chartRef.current?.querySelectorAll('.chart-day') ?? [];
        (buttons[index] ?? buttons[buttons.length - 1])?.focus();
    };

    let detailView = null;
    // Before the first snapshot a day's detail would show zeros it does not have.
    if (detail?.kind === 'day' && snapshot) {
        detailView = html`<${DayDetail} detail=${dayDetail(rollups, detail.date)} onClose=${closeDetail} />`;
    } else if (detail?.kind === 'quiet') {
        const index = slots.findIndex((s) => s.key === detail.from);
        if (index >= 0 && isQuietGap(rows[index])) {
            const slot = slots[index];
            detailView = html`<${QuietDetail}
                detail=${quietDetail(days.slice(slot.first, slot.first + slot.count))}
                onClose=${closeDetail}
                onOpenDay=${openDay}
            />`;
        }
    }

    return html`<div class="dashboard">
        <header class="dash-header">
            <div>
                <h1>Token usage</h1>
                <div class="muted range-summary">Last ${rangeDays} days · ${formatMoney(total)}</div>
                ${monthBar &&
                html`<div class=${`small dash-budget ${monthBar.level}`} data-level=${monthBar.level}>This month ${monthBar.text}</div>`}
            </div>
            <div class="controls">
                ${RANGES.map(
                    (n) =>
                        html`<button
                            key=${n}
                            type="button"
                            class=${n === rangeDays ? 'seg active' : 'seg'}
                            data-range=${n}
                            aria-pressed=${n === rangeDays}
                            onClick=${() => setRangeDays(n)}
                        >
                            ${n}d
                        </button>`,
                )}
                <button type="button" class="seg export-btn" onClick=${() => exportCsv(days)}>Export CSV</button>
                ${trayShown === false &&
                html`<button
                    type="button"
                    class="seg quit-btn"
                    title="No system tray to hold Zelk's icon: quit from here"
                    onClick=${() => page().quit().catch(() => {})}
                >
                    Quit Zelk
                </button>`}
            </div>
        </header>
        <div class="filters">
            ${toolOrder.map(
                (tool) => html`<label class="filter" key=${tool} data-tool=${tool}>
                    <input
                        type="checkbox"
                        checked=${toolFilter[tool]}
                        onChange=${(e) => toggleTool(tool, e.currentTarget.checked)}
                    />
                    <span class="dot" style=${`background:${toolMeta[tool].color}`}></span>
                    <span>${toolMeta[tool].label}</span>
                    ${costNotes[tool] && html`<span class="filter-note muted small">${costNotes[tool]}</span>`}
                </label>`,
            )}
        </div>
        <div class="chart-box" ref=${chartRef}>
            <${StackedChart}
                rows=${rows}
                slots=${slots}
                label=${`Daily cost, last ${rangeDays} days`}
                onOpen=${openSlot}
                budget=${budgets.dailyUSD}
            />
            ${isEmptyHome(snapshot) && html`<${EmptyHomeNote} logRoots=${config.logRoots} className="chart-note" />`}
        </div>
        ${detailView}
        <div class="tables">
            <${CostTable} className="by-model" title="By model" nameHeader="Model" table=${modelTable(models)} emptyText=${emptyText} />
            <${CostTable}
                className="by-project"
                title="By project"
                nameHeader="Project"
                table=${projectTable(projects, projectsExpanded)}
                onExtra=${setProjectsExpanded}
                emptyText=${emptyText}
            />
        </div>
        <div class="settings-anchor" ref=${settingsRef}>
            <${Settings}
                cursorStatus=${snapshot ? snapshot.cursorStatus : 'disabled'}
                cursorBilling=${snapshot?.cursorBilling}
                cursorCompleteFrom=${snapshot?.cursorCompleteFrom}
                platform=${config.platform}
                loginRefusal=${config.loginItemRefusal}
                prices=${snapshot?.prices}
                lastRefresh=${snapshot?.lastRefresh}
                saveProblem=${snapshot?.saveProblem}
                retained=${snapshot?.retained}
            />
        </div>
    </div>`;
}
