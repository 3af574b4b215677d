import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { formatTicks } from '../format.js';
import { formatBudget } from '../model/budget.js';
import { bands, budgetLine, CHART_HEIGHT, niceTicks, plotArea, quietMarker, thinLabels, tooltipPlacement, valueToY } from '../model/axis.js';
import { bandAt, isQuietGap, stackRects, stackTop, tooltipLines } from '../model/chart.js';
import { rovingIndex } from '../model/roving.js';
import { toolMeta } from '../model/tools.js';
import { html } from './html.js';
import { useSize } from './use_size.js';

let measureContext = null;

// Text widths for label thinning and quiet markers, measured in the fonts they are drawn with.
function textWidth(text, kind = 'axis') {
    if (!text) return 0;
    if (!measureContext) {
        measureContext = document.createElement('canvas').getContext('2d');
        const sans = getComputedStyle(document.documentElement).getPropertyValue('--sans').trim();
        measureContext && (measureContext.sans = sans || 'sans-serif');
    }
    if (!measureContext) return text.length * 6;
    const size = { axis: 11, label: 10.5, dots: 13 }[kind] ?? 11;
    measureContext.font = `${size}px ${measureContext.sans}`;
    // The dots are spaced 2 pixels apart by the stylesheet.
    const spacing = kind === 'dots' ? 2 * [...text].length : 0;
    return measureContext.measureText(text).width + spacing;
}

// The room the tooltip may take: the chart's card, in the chart's own coordinates.
function cardBounds(chart) {
    const card = chart.closest('.chart-box') ?? chart;
    const c = chart.getBoundingClientRect();
    const b = card.getBoundingClientRect();
    const inset = 4;
    return { left: b.left - c.left + inset, right: b.right - c.left - inset, top: b.top - c.top + inset, bottom: b.bottom - c.top - inset };
}

function Tooltip({ row, centre, stack, bar }) {
    const ref = useRef(null);
    // Placement needs the box's own size, so it is set after layout and before paint.
    useLayoutEffect(() => {
        const box = ref.current;
        if (!box) return;
        const place = tooltipPlacement({
            centre,
            stackTop: stack,
            bar,
            box: { width: box.offsetWidth, height: box.offsetHeight },
            bounds: cardBounds(box.parentElement),
        });
        box.style.left = `${place.left}px`;
        box.style.top = `${place.top}px`;
        box.dataset.side = place.side;
        box.style.setProperty('--arrow', `${place.arrow}px`);
        box.style.visibility = 'visible';
    });
    return html`<div class="chart-tooltip" ref=${ref} style="visibility:hidden" aria-hidden="true">
        <div class="tooltip-date">${row.date}</div>
        ${tooltipLines(row).map(
            (line) => html`<div class="tooltip-item">
                ${line.color && html`<span class="tooltip-dot" style=${`background:${line.color}`}></span>`}
                <span>${line.text}</span>
            </div>`,
        )}
        <span class="tooltip-arrow"></span>
    </div>`;
}

// Daily cost per tool as stacked bars, quiet-gap slots marked inside their slot. Every slot is
// a button over its band: arrow keys move between them, a click or Enter opens its detail.
// `budget`: the daily budget, drawn as a dashed line labelled on the value axis; null for none.
export function StackedChart({ rows, slots: slotInfo, label, onOpen, budget = null }) {
    const boxRef = useRef(null);
    const { width } = useSize(boxRef);
    const [hovered, setHovered] = useState(null);
    const [focused, setFocused] = useState(null);
    const [current, setCurrent] = useState(null);

    const plot = plotArea(width);
    const ticks = useMemo(() => niceTicks(Math.max(0, budget ?? 0, ...rows.map(stackTop))), [rows, budget]);
    const tickLabels = formatTicks(ticks);
    const maxTick = ticks[ticks.length - 1];
    const line = budget ? budgetLine(budget, ticks, plot, formatBudget(budget)) : null;
    const slots = bands(rows.length, plot);
    const labels = useMemo(
        () =>
            thinLabels(
                rows.map((row, i) => {
                    const text = isQuietGap(row) ? '' : row.date;
                    return { centre: slots[i].centre, width: textWidth(text), text };
                }),
                plot,
            ),
        [rows, width],
    );
    const markers = useMemo(
        () => rows.map((row, i) => (isQuietGap(row) && slots[i] ? quietMarker(row.gapCount, slots[i], plot.bottom, textWidth) : null)),
        [rows, width],
    );
    const active = focused ?? hovered;
    const shown = active !== null && active < rows.length ? active : null;
    const tabStop = current !== null && current < rows.length ? current : rows.length - 1;

    const onMove = (event) => {
        const rect = boxRef.current.getBoundingClientRect();
        setHovered(bandAt(event.clientX - rect.left, plot, rows.length));
    };

    const focusSlot = (index) => boxRef.current?.querySelectorAll('.chart-day')[index]?.focus();
    const onKey = (event, index) => {
        const next = rovingIndex(event.key, index, rows.length);
        if (next === null) return;
        event.preventDefault();
        setCurrent(next);
        focusSlot(next);
    };

    // What the tooltip must keep clear of: the stack, or the quiet marker.
    const clearOf = (i) => {
        const marker = markers[i];
        if (marker) return plot.bottom - 36;
        const rects = stackRects(rows[i], slots[i], maxTick, plot);
        return rects.length ? Math.min(...rects.map((r) => r.y)) : plot.bottom;
    };

    const bars = rows.flatMap((row, i) =>
        stackRects(row, slots[i], maxTick, plot).map(
            (r) => html`<rect
                key=${`${i}-${r.tool}`}
                data-tool=${r.tool}
                x=${r.x}
                y=${r.y}
                width=${r.width}
                height=${r.height}
                fill=${toolMeta[r.tool].color}
            />`,
        ),
    );

    return html`<div class="chart" ref=${boxRef} onMouseMove=${onMove} onMouseLeave=${() => setHovered(null)}>
        ${width > 0 &&
        html`<svg width=${width} height=${CHART_HEIGHT} aria-hidden="true">
            <g class="chart-grid">
                ${ticks.map((t) => {
                    const y = valueToY(t, maxTick, plot);
                    return html`<line key=${t} x1=${plot.left} x2=${plot.right} y1=${y} y2=${y} />`;
                })}
            </g>
            <g class="chart-values">
                ${ticks.map(
                    (t, i) =>
                        !line?.hiddenTicks.includes(i) &&
                        html`<text key=${t} class="chart-label" x=${plot.left - 8} y=${valueToY(t, maxTick, plot)} dy="0.355em" text-anchor="end">
                            ${tickLabels[i]}
                        </text>`,
                )}
            </g>
            ${shown !== null &&
            html`<rect class="chart-hover" x=${slots[shown].start} y=${plot.top} width=${slots[shown].size} height=${plot.height} />`}
            <g class="chart-bars">${bars}</g>
            ${line &&
            html`<g class="chart-budget" data-budget=${budget}>
                <line x1=${plot.left} x2=${plot.right} y1=${line.y} y2=${line.y} />
                <text class="chart-label chart-budget-label" x=${plot.left - 8} y=${line.y} dy="0.355em" text-anchor="end">${line.label}</text>
            </g>`}
            <line class="chart-axis-line" x1=${plot.left} x2=${plot.right} y1=${plot.bottom} y2=${plot.bottom} />
            <g class="chart-categories">
                ${labels.map(
                    (l) =>
                        html`<text key=${l.index} class="chart-label" x=${l.x} y=${plot.bottom + 8} dy="0.71em" text-anchor="middle">
                            ${rows[l.index].date}
                        </text>`,
                )}
            </g>
            <g class="chart-gaps">
                ${markers.map((marker, i) => {
                    if (!marker) return null;
                    const x = slots[i].centre;
                    return html`<g key=${i} class="gap-pill" data-label=${marker.fullText}>
                        ${marker.pill &&
                        html`<rect x=${marker.pill.rect.x} y=${marker.pill.rect.y} width=${marker.pill.rect.width} height=${marker.pill.rect.height} rx=${marker.pill.rect.radius} ry=${marker.pill.rect.radius} />
                            <text class="gap-label" x=${x} y=${marker.pill.labelY}>${marker.pill.text}</text>`}
                        <text class="gap-ellipsis" x=${x} y=${marker.dotsY}>${marker.dots}</text>
                    </g>`;
                })}
            </g>
        </svg>`}
        ${width > 0 &&
        html`<div class="chart-days" role="group" aria-label=${label}>
            ${rows.map(
                (row, i) => html`<button
                    key=${slotInfo[i]?.key ?? i}
                    type="button"
                    class="chart-day"
                    data-key=${slotInfo[i]?.key}
                    aria-label=${slotInfo[i]?.name}
                    tabindex=${i === tabStop ? 0 : -1}
                    style=${`left:${slots[i].start}px;top:${plot.top}px;width:${slots[i].size}px;height:${plot.height}px`}
                    onFocus=${() => {
                        setCurrent(i);
                        setFocused(i);
                    }}
                    onBlur=${() => setFocused(null)}
                    onKeyDown=${(e) => onKey(e, i)}
                    onClick=${() => onOpen?.(i)}
                ></button>`,
            )}
        </div>`}
        ${shown !== null &&
        html`<${Tooltip}
            row=${rows[shown]}
            centre=${slots[shown].centre}
            stack=${clearOf(shown)}
            bar=${{ left: slots[shown].barStart, right: slots[shown].barStart + slots[shown].barWidth }}
        />`}
    </div>`;
}
