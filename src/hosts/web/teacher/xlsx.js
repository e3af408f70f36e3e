// A spreadsheet file (Office Open XML, .xlsx) of one sheet, which LibreOffice Calc and Excel
// open in its columns without asking how to read it: text cells, number cells, and date
// cells shown as YYYY-MM-DD HH:MM:SS. A cell's text is only ever text (never a formula).
// SPDX-License-Identifier: GPL-3.0-or-later

import { zipStored } from './zip.js';

const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

// Whether XML 1.0 can hold the character `code` (no control characters but TAB, LF and CR,
// no lone surrogate, no U+FFFE or U+FFFF).
function xmlChar(code) {
  return code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) ||
      (code >= 0xe000 && code <= 0xfffd) || code >= 0x10000;
}

// Text as XML character data: the five special characters escaped, and the characters XML
// cannot hold at all left out.
export function xmlText(text) {
  let out = '';
  for (const ch of String(text)) if (xmlChar(ch.codePointAt(0))) out += ch;
  return out.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// The column's letters of a 0-based index (0 A, 25 Z, 26 AA).
function column(i) {
  let name = '';
  for (let n = i + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + (n - 1) % 26) + name;
  return name;
}

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

// A date and time 'YYYY-MM-DD HH:MM:SS' as the spreadsheet's day number (days since
// 1899-12-30, the time as the fraction), or null for another text.
export function serialDay(text) {
  const m = DATE_TIME.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map(Number);
  const ms = Date.UTC(y, mo - 1, d, h, mi, s);
  if (Number.isNaN(ms) || new Date(ms).getUTCDate() !== d) return null;
  return (ms - Date.UTC(1899, 11, 30)) / 86400000;
}

// One cell: a string (text), a finite number, {dateTime: 'YYYY-MM-DD HH:MM:SS'}, or
// null/'' for an empty cell (written as nothing).
function cell(value, ref) {
  if (value === null || value === undefined || value === '') return '';
  if (typeof value === 'number' && Number.isFinite(value)) return `<c r="${ref}"><v>${value}</v></c>`;
  if (typeof value === 'object' && 'dateTime' in value) {
    const day = serialDay(value.dateTime);
    if (day !== null) return `<c r="${ref}" s="1"><v>${day}</v></c>`;
    value = value.dateTime;
  }
  return `<c r="${ref}" t="inlineStr"><is><t xml:space="preserve">${xmlText(value)}</t></is></c>`;
}

function sheetXml(rows) {
  const widths = [];
  for (const row of rows) {
    row.forEach((v, i) => {
      const text = typeof v === 'object' && v ? v.dateTime : String(v ?? '');
      widths[i] = Math.min(Math.max(widths[i] || 8, text.length + 2), 60);
    });
  }
  const last = column(Math.max(widths.length - 1, 0)) + Math.max(rows.length, 1);
  const cols = widths.map((w, i) => `<col min="${i + 1}" max="${i + 1}" width="${w}" customWidth="1"/>`).join('');
  const data = rows.map((row, r) => `<row r="${r + 1}">` +
      row.map((v, i) => cell(v, column(i) + (r + 1))).join('') + '</row>').join('');
  return HEAD + `<worksheet xmlns="${MAIN}" xmlns:r="${REL}"><dimension ref="A1:${last}"/>` +
      '<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>' +
      '</sheetView></sheetViews>' + (cols ? `<cols>${cols}</cols>` : '') + `<sheetData>${data}</sheetData>` +
      (rows.length ? `<autoFilter ref="A1:${last}"/>` : '') + '</worksheet>';
}

// The .xlsx file of one sheet named `name`, its rows of cells (the first row the header).
export function xlsxFile(name, rows) {
  const encoder = new TextEncoder();
  const sheetName = xmlText(name);
  const widthCount = rows.reduce((n, row) => Math.max(n, row.length), 1);
  const last = `$${column(widthCount - 1)}$${Math.max(rows.length, 1)}`;
  const files = {
    '[Content_Types].xml': HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
        '</Types>',
    '_rels/.rels': HEAD + `<Relationships xmlns="${PKG_REL}">` +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>' +
        '</Relationships>',
    'xl/workbook.xml': HEAD + `<workbook xmlns="${MAIN}" xmlns:r="${REL}"><bookViews><workbookView/></bookViews>` +
        `<sheets><sheet name="${sheetName}" sheetId="1" r:id="rId1"/></sheets>` +
        `<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'${sheetName.replace(/'/g, "''")}'!$A$1:${last}</definedName></definedNames>` +
        '</workbook>',
    'xl/_rels/workbook.xml.rels': HEAD + `<Relationships xmlns="${PKG_REL}">` +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>' +
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>' +
        '</Relationships>',
    'xl/styles.xml': HEAD + `<styleSheet xmlns="${MAIN}">` +
        '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd\\ hh:mm:ss"/></numFmts>' +
        '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>' +
        '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>' +
        '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>' +
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
        '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' +
        '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>' +
        '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
        '</styleSheet>',
    'xl/worksheets/sheet1.xml': sheetXml(rows),
  };
  return zipStored(Object.entries(files).map(([n, text]) => ({ name: n, bytes: encoder.encode(text) })));
}
