// Each pupil's moves and seconds over time: two line charts drawn as SVG, a line and its
// points for each pupil (colour and dash tell them apart), the legend as a list, the numbers
// themselves in the table above (the charts are pictures for the eye; a screen reader hears
// their label).
// SPDX-License-Identifier: GPL-3.0-or-later

import { $, el, svg } from './dom.js';
import { pupilKey, pupilsOf } from './pupils.js';
import { T } from './texts.js';

const COLOURS = ['#0b5394', '#c0392b', '#1e8449', '#7d3c98', '#b9770e', '#117a65', '#5d6d7e', '#a04000'];
const DASHES = ['', '6 3', '2 3'];
export const MOST_PUPILS = COLOURS.length * DASHES.length;
const W = 760, H = 240, LEFT = 52, RIGHT = 12, TOP = 12, BOTTOM = 34;

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

// A game's time in ms (its Időpont as local time; else its UTC stamp), or null.
function when(game) {
  const m = DATE_TIME.exec(game.time);
  if (m) return new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime();
  return game.utc || null;
}

// About `count` round steps from `low` to `high`.
function ticks(low, high, count) {
  const raw = (high - low) / count || 1;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((k) => k * power).find((s) => s >= raw);
  const out = [];
  for (let v = Math.ceil(low / step) * step; v <= high; v += step) out.push(v);
  return out;
}

function dayText(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// One chart of `field`: the games stand one step apart in the order they were solved (the
// lessons' games would otherwise pile up in narrow strips between long nights), each day's
// first game marked on the axis with its date.
function chart(title, field, series, days, steps, names) {
  const points = series.flatMap((s) => s.points);
  const top = Math.max(...points.map((p) => p.game[field]));
  const low = Math.min(0, ...points.map((p) => p.game[field]));
  const x = (step) => LEFT + (steps > 1 ? step / (steps - 1) : 0.5) * (W - LEFT - RIGHT);
  const y = (v) => TOP + (1 - (v - low) / ((top - low) || 1)) * (H - TOP - BOTTOM);
  const axis = ticks(low, top, 5).flatMap((v) => [
    svg('line', { x1: LEFT, x2: W - RIGHT, y1: y(v), y2: y(v), class: 'grid' }),
    svg('text', { x: LEFT - 6, y: y(v) + 4, 'text-anchor': 'end', text: String(v) }),
  ]);
  // A day's date where there is room for it (about 80 px), its line always.
  let free = 0;
  const dayMarks = days.flatMap(({ day, step }) => {
    const at = x(step), mark = [svg('line', { x1: at, x2: at, y1: TOP, y2: H - BOTTOM, class: 'day' })];
    if (at >= free) {
      mark.push(svg('text', { x: at, y: H - 10, 'text-anchor': 'start', text: day }));
      free = at + 80;
    }
    return mark;
  });
  const lines = series.map((s, i) => {
    const colour = COLOURS[i % COLOURS.length], dash = DASHES[Math.floor(i / COLOURS.length)];
    const at = s.points.map((p) => [x(p.step).toFixed(1), y(p.game[field]).toFixed(1)]);
    return svg('g', { class: 'series', 'data-pupil': s.label },
      svg('polyline', { points: at.map((a) => a.join(',')).join(' '), fill: 'none', stroke: colour, 'stroke-width': 2, 'stroke-dasharray': dash }),
      s.points.map((p, k) => svg('circle', { cx: at[k][0], cy: at[k][1], r: 3, fill: colour },
        svg('title', { text: `${s.label}: ${p.game.time}, ${p.game[field]}` }))));
  });
  const label = T.chartLabel(title, names);
  return el('figure', {},
    el('figcaption', { text: title }),
    svg('svg', { viewBox: `0 0 ${W} ${H}`, role: 'img', 'aria-label': label, class: 'chart', 'data-field': field },
      svg('title', { text: label }),
      axis, dayMarks,
      svg('line', { x1: LEFT, x2: LEFT, y1: TOP, y2: H - BOTTOM, class: 'axis' }),
      svg('line', { x1: LEFT, x2: W - RIGHT, y1: H - BOTTOM, y2: H - BOTTOM, class: 'axis' }),
      lines));
}

// Draws the charts of `games` (the games shown), a series for each pupil.
export function showChart(games) {
  const box = $('chart');
  const timed = [];
  for (const game of games) {
    const key = pupilKey(game), t = when(game);
    // A game an older log garbled (no time, or text for its moves) is in the table only.
    if (key && t !== null && Number.isFinite(game.moves) && Number.isFinite(game.seconds)) timed.push({ key, t, game });
  }
  timed.sort((a, b) => a.t - b.t);
  const byPupil = new Map(), days = [];
  timed.forEach((p, step) => {
    p.step = step;
    const day = dayText(p.t);
    if (!days.length || days[days.length - 1].day !== day) days.push({ day, step });
    if (!byPupil.has(p.key)) byPupil.set(p.key, []);
    byPupil.get(p.key).push(p);
  });
  const pupils = pupilsOf(games).filter((p) => byPupil.has(p.key));
  if (!pupils.length) {
    box.replaceChildren(el('p', { text: T.chartEmpty }));
    return;
  }
  const series = pupils.slice(0, MOST_PUPILS).map((p) => ({
    label: p.label, points: byPupil.get(p.key),
  }));
  const names = series.map((s) => s.label).join(', ');
  const legend = el('ul', { class: 'legend' }, series.map((s, i) => el('li', {},
    svg('svg', { class: 'swatch', width: 32, height: 8, 'aria-hidden': 'true' },
      svg('line', { x1: 0, y1: 4, x2: 32, y2: 4, stroke: COLOURS[i % COLOURS.length], 'stroke-width': 3,
        'stroke-dasharray': DASHES[Math.floor(i / COLOURS.length)] })),
    s.label)));
  const more = pupils.length > series.length ? el('p', { text: T.chartMore(series.length, pupils.length) }) : null;
  const steps = timed.length;
  box.replaceChildren(chart(T.chartMoves, 'moves', series, days, steps, names),
    chart(T.chartSeconds, 'seconds', series, days, steps, names), legend, ...(more ? [more] : []));
}
