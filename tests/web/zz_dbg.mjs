import { startServer } from './dav/servers.mjs';
import { classPage, solve, enterName, upToDate } from './dav/class.mjs';
import { launchBrowser, SITE } from './helpers.mjs';
const s = await startServer('apache', SITE, '5b');
const b = await launchBrowser();
const p = await classPage(b, s);
await upToDate(p);
for (let r = 0; r < 3; ++r) {
  try { await solve(p); } catch (e) { await p.screenshot({ path: '/tmp/h2-solve.png' }); console.log('fail round', r, JSON.stringify(await p.evaluate(() => window.kalku3State))); break; }
  await enterName(p, 'A' + r);
  await upToDate(p);
  console.log('round', r, 'ok');
}
await b.close(); await s.close();
