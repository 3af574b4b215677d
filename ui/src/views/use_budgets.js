import { useEffect, useState } from 'preact/hooks';
import { page } from '../page.js';

// The two budgets, { dailyUSD, monthlyUSD } (null when not set), following every change made
// in either window.
export function useBudgets() {
    const [budgets, setBudgets] = useState({ dailyUSD: null, monthlyUSD: null });
    useEffect(() => page().watchBudgets(setBudgets), []);
    return budgets;
}
