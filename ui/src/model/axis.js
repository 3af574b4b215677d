// Chart geometry with no DOM: bands, value ticks, label thinning, tooltip and pill placement.

export const CHART_HEIGHT = 260;
export const MARGIN = { top: 8, right: 8, left: 0, bottom: 0 };
export const VALUE_AXIS_WIDTH = 48;
export const CATEGORY_AXIS_HEIGHT = 30;
export const BAND_GAP = 0.1;
export const LABEL_GAP = 5;

export function plotArea(width, height = CHART_HEIGHT) {
    const left = MARGIN.left + VALUE_AXIS_WIDTH;
    const right = Math.max(left, width - MARGIN.right);
    const top = MARGIN.top;
    const bottom = Math.max(top, height - MARGIN.bottom - CATEGORY_AXIS_HEIGHT);
    return { left, right, top, bottom, width: right - left, height: bottom - top };
}

// One band per category; the bar leaves a tenth of the band free on each side.
export function bands(count, plot) {
    const size = count > 0 ? plot.width / count : 0;
    return Array.from({ length: count }, (_, i) => {
        const start = plot.left + i * size;
        return {
            start,
            size,
            centre: start + size / 2,
            barStart: start + size * BAND_GAP,
            barWidth: size * (1 - 2 * BAND_GAP),
        };
    });
}

function decimalsOf(step) {
    for (let d = 0; d < 12; d++) {
        if (Math.abs(Math.round(step * 10 ** d) - step * 10 ** d) < 1e-9) return d;
    }
    return 12;
}

// About `count` evenly spaced round ticks from 0: steps of 1, 2, 2.5 or 5 times a power of ten.
export function niceTicks(max, count = 5) {
    const top = max > 0 && Number.isFinite(max) ? max : 1;
    const rough = top / (count - 1);
    const power = 10 ** Math.floor(Math.log10(rough));
    const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= rough * (1 - 1e-12));
    const decimals = decimalsOf(step);
    const ticks = [];
    for (let i = 0; ; i++) {
        const value = Number((i * step).toFixed(decimals));
        ticks.push(value);
        if (value >= top * (1 - 1e-12)) break;
    }
    return ticks;
}

// Labels are thinned so they never overlap: the first and the last always show (moved inward
// when they would overflow the plot), a label in between only when it keeps `gap` pixels from
// the previous shown label and from the last one. Blank labels take no room and never show.
// items: [{ centre, width, text }]; returns [{ index, x }] with x the label's centre.
export function thinLabels(items, plot, gap = LABEL_GAP) {
    const placed = items.map((item) => {
        let x = item.centre;
        x = Math.max(x, plot.left + item.width / 2);
        x = Math.min(x, plot.right - item.width / 2);
        return { x, width: item.width, blank: !item.text };
    });
    const n = placed.length;
    if (n === 0) return [];
    const shown = [];
    const first = 0;
    const last = n - 1;
    if (!placed[first].blank) shown.push({ index: first, x: placed[first].x });
    if (n === 1) return shown;
    const lastStart = placed[last].blank ? Infinity : placed[last].x - placed[last].width / 2;
    let previousEnd = placed[first].blank ? -Infinity : placed[first].x + placed[first].width / 2;
    for (let i = 1; i < last; i++) {
        const label = placed[i];
        if (label.blank) continue;
        const start = label.x - label.width / 2;
        const end = label.x + label.width / 2;
        if (start - previousEnd >= gap && lastStart - end >= gap) {
            shown.push({ index: i, x: label.x });
            previousEnd = end;
        }
    }
    if (!placed[last].blank) shown.push({ index: last, x: placed[last].x });
    return shown;
}

// The tooltip's top sits 10 pixels above the chart; its left edge 10 pixels left of the band's
// centre, or ending at the centre when it would run past the plot, never left of the plot.
export function tooltipPosition({ centre, boxWidth, plot }) {
    let left = centre - 10;
    if (left + boxWidth > plot.right) left = centre - boxWidth;
    left = Math.max(left, plot.left);
    return { left, top: -10 };
}

export function quietPill(gapCount, centre, baseline) {
    const label = `${gapCount} quiet days`;
    const width = label.length * 5.6 + 16;
    return {
        label,
        rect: { x: centre - width / 2, y: baseline - 36, width, height: 17, radius: 8.5 },
        labelY: baseline - 24,
        ellipsisY: baseline - 6,
    };
}

export function valueToY(value, maxTick, plot) {
    if (maxTick <= 0) return plot.bottom;
    return plot.bottom - (value / maxTick) * plot.height;
}
