// Hostile request values against the shipped pages in headless chromium: every field a
// page reflects (the typed user name on the sign-in and refused sign-in pages, the set_
// fields that fill checkbox slots and paging links) and a folder whose name is markup,
// named in the folder error message. No script runs, no attribute or element appears
// that the same page with a harmless value does not have, and no link gets a script
// address.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startStack, launchBrowser, watchPage } = require('./helpers');

const HOSTILE = [
  '<img src=x onerror="window.qpInjected=1">',
  '"><script>window.qpInjected=1</script>',
  'x autofocus onfocus=window.qpInjected=1',
  "' onmouseover='window.qpInjected=1' x='",
  '" onfocus="window.qpInjected=1" autofocus x="',
  'javascript:window.qpInjected=1',
  ' JaVaScRiPt:window.qpInjected=1',
];

// What a page is made of: every element's name with each attribute name, and the
// addresses it links to.
const shape = page => page.evaluate(() => ({
  injected: window.qpInjected,
  attrs: [...document.querySelectorAll('*')].flatMap(
    e => [e.tagName.toLowerCase(), ...[...e.attributes].map(a => `${e.tagName.toLowerCase()}@${a.name}`)]),
  links: [...document.querySelectorAll('[href],[src],[action]')].map(
    e => e.getAttribute('href') || e.getAttribute('src') || e.getAttribute('action')),
}));

async function assertNoMoreThan(page, baseline, label) {
  const got = await shape(page);
  assert.strictEqual(got.injected, undefined, label);
  const allowed = new Set(baseline.attrs);
  assert.deepStrictEqual(got.attrs.filter(a => !allowed.has(a)), [], label);
  const known = new Set(baseline.links);
  assert.deepStrictEqual(got.links.filter(l => !known.has(l) && /^\s*(javascript|data|vbscript):/i.test(l)), [],
    label);
}

test('hostile request values on the shipped pages', { timeout: 240000 }, async () => {
  const stack = await startStack({
    pop3: { users: { alice: 'alicepw' }, seed: { alice: { count: 3, kind: 'plain' } } },
    smtp: false,
    site: { settings: { fetch_min: '0', no_trash: 'false' } },
  });
  const browser = await launchBrowser();
  try {
    const page = await browser.firstPage();
    const seen = watchPage(page);
    await page.route('**/favicon.ico', r => r.fulfill({ status: 204, body: '' }));
    const q = (fields) => `${stack.url}?${new URLSearchParams(fields)}`;

    // Each reflected field: the page with a harmless value is the baseline.
    const check = async (label, load, harmless) => {
      await load(harmless);
      const baseline = await shape(page);
      for (const v of HOSTILE) {
        await load(v);
        await assertNoMoreThan(page, baseline, `${label}: ${v}`);
      }
    };

    // Without a session: the sign-in page and a refused sign-in.
    await check('login user', v => page.goto(q({ user: v })), 'alice');
    await check('login cookie_set', v => page.goto(q({ set_cookie_set: v })), 'checked');
    await check('refused sign-in', async v => {
      await page.goto(stack.url);
      await page.fill('#user', v);
      await page.fill('#pass', 'wrong');
      await Promise.all([page.waitForNavigation(), page.click('#go')]);
    }, 'alice');

    // Signed in: the list page's checkbox slots and paging links.
    await page.goto(stack.url);
    await page.fill('#user', 'alice');
    await page.fill('#pass', 'alicepw');
    await Promise.all([page.waitForNavigation(), page.click('#go')]);
    if (await page.$('#welcome')) await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
    const token = new URL(await page.getAttribute('#checkmail', 'href'), stack.url).searchParams.get('utoken');
    assert.ok(token);
    const list = extra => page.goto(q({ cmd: 'list', utoken: token, fld: '0', ...extra }));
    const folders = async () => {
      await list({});
      await Promise.all([page.waitForNavigation(), page.click('#folders')]);
    };
    await check('list selall', v => list({ set_selall: v }), 'checked');
    await check('list prev', v => list({ set_b_list_prev: v }), 'https://example.org/prev');
    await check('list next', v => list({ set_b_list_next: v }), 'https://example.org/next');

    // A folder named with markup, holding a message: deleting it is refused with a
    // message that names it, as text.
    const refusedDelete = async name => {
      await folders();
      await page.fill('#newname', name);
      await Promise.all([page.waitForNavigation(), page.click('#fld_create')]);
      const row = page.locator('#flds tbody tr', { hasText: name });
      const id = (await row.getAttribute('id')).slice(1);
      await list({});
      const first = (await page.getAttribute('#mails tbody tr', 'id')).slice(1);
      await page.check(`#sel_${first}`);
      await page.selectOption('#dstfld', { value: id });
      await Promise.all([page.waitForNavigation(), page.click('#movesel')]);
      await page.goto(q({ cmd: 'fld_delete', utoken: token, dstfld: id }));
      assert.ok((await page.textContent('#error')).includes(`Cannot delete folder ${name} as it contains 1 items`),
        await page.content());
    };
    await refusedDelete('Projects');
    const baseline = await shape(page);
    for (const name of HOSTILE.slice(0, 2)) {
      await refusedDelete(name);
      await assertNoMoreThan(page, baseline, `folder ${name}`);
    }
    seen.console = seen.console.filter(m => !m.startsWith('Failed to load resource'));
    assert.deepStrictEqual(seen, { dialogs: [], errors: [], console: [] });
  } finally {
    await browser.close();
    await stack.stop();
  }
});
