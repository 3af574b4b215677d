import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { formatMoney } from '../format.js';
import { chartRows, compressQuietGaps, rangeTotal } from '../model/chart.js';
import { lastDays } from '../model/days.js';
import { costSum, expandText, modelRows, projectLabel, projectRows, projectsBody } from '../model/tables.js';
import { allToolsShown, toolMeta, toolOrder } from '../model/tools.js';
import { OPEN_SETTINGS } from '../events.js';
import { page } from '../page.js';
import { StackedChart } from './chart.js';
import { exportCsv } from './csv_export.js';
import { html } from './html.js';
import { Settings } from './settings.js';
import { useSnapshot } from './use_snapshot.js';

const RANGES = [30, 90];

function ModelTable({ rows }) {
    return html`<section class="by-model">
        <h2>By model</h2>
        <table>
            <thead>
                <tr><th>Model</th><th>Cost</th></tr>
            </thead>
            <tbody>
                ${rows.map(
                    (row) => html`<tr key=${row.name}>
                        <td>
                            ${row.name}${row.unpricedEvents > 0 &&
                            html`<span class="warn" title="No pricing for this model; cost not counted"> ⚠︎</span>`}
                        </td>
                        <td>${formatMoney(row.costUSD)}</td>
                    </tr>`,
                )}
            </tbody>
            <tfoot>
                <tr><td>Total</td><td>${formatMoney(costSum(rows))}</td></tr>
            </tfoot>
        </table>
    </section>`;
}

function ProjectTable({ rows, expanded, setExpanded }) {
    const body = projectsBody(rows, expanded);
    const extra = body.extra;
    return html`<section class="by-project">
        <h2>By project</h2>
        <table>
            <thead>
                <tr><th>Project</th><th>Cost</th></tr>
            </thead>
            <tbody>
                ${body.rows.map(
                    (row) => html`<tr key=${row.name}>
                        <td title=${row.name}>${projectLabel(row.name)}</td>
                        <td>${formatMoney(row.costUSD)}</td>
                    </tr>`,
                )}
                ${extra &&
                html`<tr class="expand-row" key="__extra">
                    <td>
                        <button type="button" class="expand-btn" onClick=${() => setExpanded(extra.kind === 'expand')}>
                            <span class=${extra.kind === 'expand' ? 'chevron' : 'chevron open'}>▸</span>
                            <span>${expandText(extra)}</span>
                        </button>
                    </td>
                    <td>${extra.kind === 'expand' ? formatMoney(extra.costUSD) : ''}</td>
                </tr>`}
            </tbody>
            <tfoot>
                <tr><td>Total</td><td>${formatMoney(costSum(rows))}</td></tr>
            </tfoot>
        </table>
    </section>`;
}

export function Dashboard() {
    const snapshot = useSnapshot();
    const [rangeDays, setRangeDays] = useState(30);
    const [toolFilter, setToolFilter] = useState(allToolsShown);
    const [projectsExpanded, setProjectsExpanded] = useState(false);
    const settingsRef = useRef(null);

    useEffect(
        () =>
            page().listen(OPEN_SETTINGS, () =>
                settingsRef.current?.scrollIntoView({ behavior: 'smooth', block: 'start' }),
            ),
        [],
    );

    // Today is read when the snapshot or the range changes, so the window moves on after
    // midnight with the next snapshot.
    const days = useMemo(() => lastDays(snapshot?.rollups ?? [], rangeDays, new Date()), [snapshot, rangeDays]);
    const rows = useMemo(() => compressQuietGaps(chartRows(days, toolFilter)), [days, toolFilter]);
    const total = useMemo(() => rangeTotal(days, toolFilter), [days, toolFilter]);
    const models = useMemo(() => modelRows(days), [days]);
    const projects = useMemo(() => projectRows(days), [days]);

    const toggleTool = (tool, shown) => setToolFilter((filter) => ({ ...filter, [tool]: shown }));

    return html`<div class="dashboard">
        <header class="dash-header">
            <div>
                <h1>Token usage</h1>
                <div class="muted range-summary">Last ${rangeDays} days · ${formatMoney(total)}</div>
            </div>
            <div class="controls">
                ${RANGES.map(
                    (n) =>
                        html`<button
                            key=${n}
                            type="button"
                            class=${n === rangeDays ? 'seg active' : 'seg'}
                            data-range=${n}
                            onClick=${() => setRangeDays(n)}
                        >
                            ${n}d
                        </button>`,
                )}
                <button type="button" class="seg export-btn" onClick=${() => exportCsv(days)}>Export CSV</button>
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
                </label>`,
            )}
        </div>
        <div class="chart-box"><${StackedChart} rows=${rows} /></div>
        <div class="tables">
            <${ModelTable} rows=${models} />
            <${ProjectTable} rows=${projects} expanded=${projectsExpanded} setExpanded=${setProjectsExpanded} />
        </div>
        <div class="settings-anchor" ref=${settingsRef}>
            <${Settings} cursorStatus=${snapshot ? snapshot.cursorStatus : 'disabled'} />
        </div>
    </div>`;
}
