import { csvFileName, csvText, CSV_TYPE } from '../model/csv.js';

// WebKit resolves the object URL after the click returns, so it is released a moment later.
const RELEASE_DELAY_MS = 1000;

export function exportCsv(days, doc = document, schedule = setTimeout) {
    const blob = new Blob([csvText(days)], { type: CSV_TYPE });
    const url = URL.createObjectURL(blob);
    const link = doc.createElement('a');
    link.href = url;
    link.download = csvFileName(days);
    link.style.display = 'none';
    doc.body.appendChild(link);
    link.click();
    link.remove();
    schedule(() => URL.revokeObjectURL(url), RELEASE_DELAY_MS);
}
