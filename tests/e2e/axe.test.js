// Accessibility of every HTML page of the default templates: axe-core (npm) run inside
// Debian's chromium on each page a signed-in person can reach, in the light and the dark
// colour scheme, at desktop and phone width. Any violation, of any impact, fails.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const { startStack, launchBrowser, watchPage } = require('./helpers');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// Runs axe on the page as it is; returns "rule: target" lines for every violation.
async function violations(page) {
  // evaluate() runs through the debugging protocol, so the pages' own CSP does not stop it
  await page.evaluate(AXE);
  const result = await page.evaluate(() => window.axe.run(document, {
    resultTypes: ['violations'],
  }));
  return result.violations.flatMap(v => v.nodes.map(n =>
    `${v.id} (${v.impact}): ${n.target.join(' ')}: ${n.failureSummary.replace(/\s+/g, ' ').slice(0, 200)}`));
}

async function go(page, url) {
  const resp = await page.goto(url, { waitUntil: 'load' });
  return resp.status();
}

const click = (page, sel) => Promise.all([page.waitForNavigation({ timeout: 10000 }), page.click(sel, { timeout: 10000 })]);

async function spellCheck(p, u) {
  await go(p, `${u}&cmd=send`);
  await p.fill('#to', 'bob@example.org');
  await p.fill('#message', 'I recieve your note.');
  await click(p, '#spell_check');
}

// Every page, and how to reach it from a signed-in session (u = the program's URL with
// the session token). Each visit leaves the browser on the page to check.
const PAGES = [
  ['list', (p, u) => go(p, `${u}&cmd=list&fld=0`)],
  // The filter over the page (the list page's script, allowed by its hash) keeps only
  // the rows whose sender or subject holds the text.
  ['list-filtered', async (p, u) => {
    await go(p, `${u}&cmd=list&fld=0`);
    const subject = await p.textContent('#mails tbody tr:nth-child(2) td.subj a');
    await p.fill('#filter', subject.trim().slice(-6));
    const shown = await p.$$eval('#mails tbody tr', trs => trs.filter(t => !t.hidden).map(t => t.textContent));
    const all = await p.$$eval('#mails tbody tr', trs => trs.length);
    assert.ok(shown.length >= 1 && shown.length < all, `filter kept ${shown.length} of ${all}`);
    assert.ok(shown.every(t => t.includes(subject.trim().slice(-6))), shown.join('|'));
  }],
  ['list-selected', (p, u) => go(p, `${u}&cmd=list&fld=0&set_selall=checked`)],
  ['item', async (p, u) => { await go(p, `${u}&cmd=list&fld=0`); await click(p, '#mails tbody td.subj a'); }],
  ['send', (p, u) => go(p, `${u}&cmd=send`)],
  ['reply', async (p, u) => { await go(p, `${u}&cmd=list&fld=0`); await click(p, '#mails tbody td.subj a'); await click(p, '#reply'); }],
  ['fwdedit', async (p, u) => { await go(p, `${u}&cmd=list&fld=0`); await click(p, '#mails tbody td.subj a'); await click(p, '#forward'); }],
  ['forward', async (p, u) => { await go(p, `${u}&cmd=list&fld=0`); await p.check('#mails tbody input[type=checkbox] >> nth=0'); await click(p, '#forward'); }],
  ['folders', (p, u) => go(p, `${u}&cmd=show&page=folders`)],
  ['trash', (p, u) => go(p, `${u}&cmd=show&page=trash`)],
  ['trash-list', (p, u) => go(p, `${u}&cmd=list_waste`)],
  ['config', (p, u) => go(p, `${u}&cmd=config`)],
  ['ch_pass', (p, u) => go(p, `${u}&cmd=show&page=ch_pass`)],
  ['pconfig', (p, u) => go(p, `${u}&cmd=pconf`)],
  ['child', (p, u) => go(p, `${u}&cmd=child_show`)],
  ['pick', (p, u) => go(p, `${u}&cmd=pick_edit`)],
  ['help', (p, u) => go(p, `${u}&cmd=help`)],
  ['phelp', (p, u) => go(p, `${u}&cmd=phelp`)],
  ['menubar', (p, u) => go(p, `${u}&cmd=menubar`)],
  ['stub', (p, u) => go(p, `${u}&cmd=stub`)],
  ['ok', (p, u) => go(p, `${u}&cmd=show&page=ok&set_msg=Saved`)],
  ['keylist', (p, u) => go(p, `${u}&cmd=keylist`)],
  ['keymake', (p, u) => go(p, `${u}&cmd=show&page=keymake`)],
  ['keyread', (p, u) => go(p, `${u}&cmd=show&page=keyread`)],
  ['newuser', (p, u) => go(p, `${u}&cmd=show&page=newuser`)],
  ['sp_show', spellCheck],
  ['sp_fix', async p => { await click(p, '#spelltext a'); }],
  ['sp_edit', async (p, u) => { await spellCheck(p, u); await click(p, '#spell_edit'); }],
  ['sentok', async (p, u) => {
    await go(p, `${u}&cmd=send`);
    await p.fill('#to', 'bob@example.org');
    await p.fill('#subject', 'Checked');
    await click(p, '#send');
  }],
  ['error', (p, u) => go(p, `${u}&cmd=show&page=../nothing`)],
  ['frame', (p, u) => go(p, `${u}&cmd=show&page=frame`)],
  ['manager-signin', (p, u) => go(p, `${u}&cmd=manager`)],
  ['manager', async (p, u) => {
    await go(p, `${u}&cmd=manager`);
    await p.fill('#pass', 'mgr pass');
    await click(p, '#msignin');
    assert.ok(await p.$('#managerform'));
  }],
  ['manager-settings', async p => { await click(p, '#mshowini'); }],
  ['manager-test', async p => { await p.goBack(); await click(p, '#mtest'); }],
  ['logout', async (p, u) => { await go(p, `${u}&cmd=list&fld=0`); await click(p, '#logout'); }],
];

const WIDTHS = [{ width: 1280, height: 800 }, { width: 375, height: 740 }];

test('every HTML page passes axe in light and dark, on a desktop and a phone', { timeout: 290000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: 12 } },
    site: { settings: { fetch_min: '0', no_trash: 'false', manager_password: 'mgr pass' } },
  });
  // One line per page and fault, with the widths and schemes it showed in.
  const faults = new Map();
  const found = [];
  const note = (where, fault) => {
    if (!faults.has(fault)) { faults.set(fault, []); found.push(fault); }
    faults.get(fault).push(where);
  };
  const browser = await launchBrowser({ viewport: WIDTHS[0] });
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    const checkHere = async name => {
      // the page's look comes from the one stylesheet, served by path
      const styled = await page.evaluate(() => [...document.styleSheets].some(sh =>
        sh.href && sh.href.endsWith('/style.css') && sh.cssRules.length > 50));
      if (!styled) note('', `${name}: the stylesheet did not load`);
      for (const vp of WIDTHS) {
        await page.setViewportSize(vp);
        for (const colorScheme of ['light', 'dark']) {
          await page.emulateMedia({ colorScheme });
          for (const v of await violations(page)) note(`${vp.width}px ${colorScheme}`, `${name}: ${v}`);
        }
      }
      await page.setViewportSize(WIDTHS[0]);
    };

    await go(page, stack.url);
    await checkHere('login');
    await go(page, `${stack.url}?cmd=login&set_error_plain=Wrong+name+or+password`);
    await checkHere('login-error');
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await click(page, '#go');
    const href = await page.getAttribute('a[href*="utoken="]', 'href');
    const token = new URL(href, stack.url).searchParams.get('utoken');
    const u = `${stack.url}?utoken=${encodeURIComponent(token)}`;

    for (const [name, reach] of PAGES) {
      try {
        await reach(page, u);
      } catch (e) {
        note("", `${name}: not reached: ${String(e).split("\n")[0]}`);
        continue;
      }
      await checkHere(name);
    }
    assert.deepStrictEqual(found.map(f => `${f} [${faults.get(f).join(', ')}]`), []);
    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
