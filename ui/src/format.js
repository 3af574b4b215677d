// Display formats shared by every view. Rounding follows Number.prototype.toFixed: it works on
// the exact stored double, so a value exactly halfway rounds up (away from zero).

export function formatMoney(amount) {
    const value = Number(amount) || 0;
    if (value < 0) return '$-' + (-value).toFixed(2);
    return '$' + value.toFixed(2);
}

// The unit is chosen before rounding, so 999,999 reads 1000K rather than 1.0M.
export function formatTokens(count) {
    const value = Number(count) || 0;
    if (value >= 1e9) return (value / 1e9).toFixed(1) + 'B';
    if (value >= 1e6) return (value / 1e6).toFixed(1) + 'M';
    if (value >= 1e3) return (value / 1e3).toFixed(0) + 'K';
    return plainInteger(value);
}

// Whole token counts in full digits: no exponent, no separators.
export function plainInteger(count) {
    const value = Number(count) || 0;
    if (Math.abs(value) < 1e21) return value.toFixed(0);
    return BigInt(Math.round(value)).toString();
}

// The CSV cost column: four decimals, no currency sign.
export function formatCost4(amount) {
    const value = Number(amount) || 0;
    if (value < 0) return '-' + (-value).toFixed(4);
    return value.toFixed(4);
}

// Value-axis labels: "$" and the tick written plainly ($0, $2.5, $10).
export function formatTick(value) {
    return '$' + String(value);
}
