// Shared pieces of the browser tests: Debian's chromium through playwright-core, the test
// site (started by the Python harness), screenshots under the build directory.
//
//   const { startStack, launchBrowser, screenshot, watchPage } = require('./helpers');
//   const stack = await startStack({ pop3: { users: { alice: 'pw' }, seed: { alice: 20 } } });
//   const browser = await launchBrowser();
//   const page = await browser.newPage();
//   await page.goto(stack.url + '?cmd=login');
//   ...
//   await browser.close(); await stack.stop();
'use strict';
const { chromium } = require('playwright-core');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const SOURCE_DIR = process.env.QP_SOURCE_DIR || path.resolve(__dirname, '..', '..');
const BUILD_DIR = process.env.QP_BUILD_DIR || path.join(SOURCE_DIR, 'build');
const ARTIFACTS = process.env.QP_ARTIFACTS || path.join(BUILD_DIR, 'test-artifacts');
const CHROMIUM = process.env.QP_CHROMIUM || '/usr/bin/chromium';
// Headless, and nothing that reaches for the network on its own (this machine has none).
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A fresh browser profile each time; close() also removes it.
async function launchBrowser(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qp-chromium-'));
  // playwright takes the user-data-dir only through launchPersistentContext
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: FLAGS,
    viewport: options.viewport || { width: 1024, height: 700 }, ...options.context,
  });
  const close = context.close.bind(context);
  context.close = async () => {
    try { await close(); } finally { fs.rmSync(profile, { recursive: true, force: true }); }
  };
  context.firstPage = async () => context.pages()[0] || context.newPage();
  return context;
}

// Starts the servers of a test site through `python3 -m harness.cli` (see
// tests/integration/harness/stack.py for the setup). Resolves to its info (url, base_url,
// pop3_port, smtp_port, workarea, ...) plus stop(). The servers also stop when this process
// ends, because the harness waits on the pipe that we hold.
function startStack(setup = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn('/usr/bin/python3', ['-m', 'harness.cli', JSON.stringify(setup)], {
      cwd: path.join(SOURCE_DIR, 'tests', 'integration'),
      env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const lines = readline.createInterface({ input: child.stdout });
    let done = false;
    child.on('exit', code => { if (!done) { done = true; reject(new Error(`harness exited ${code}`)); } });
    lines.once('line', line => {
      if (done) return;
      done = true;
      const info = JSON.parse(line);
      if (info.error) { child.stdin.end(); reject(new Error(info.error)); return; }
      info.stop = () => new Promise(res => {
        if (child.exitCode !== null) { res(child.exitCode); return; }
        child.once('exit', res);
        child.stdin.end();
      });
      resolve(info);
    });
  });
}

// Saves a full-page PNG under <build>/test-artifacts/screenshots/NAME.png; returns the path.
async function screenshot(page, name) {
  const dir = path.join(ARTIFACTS, 'screenshots');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// Collects what a page should never do: dialogs (alert/confirm: a sign of injected script),
// uncaught errors and console errors. Dialogs are dismissed so the page does not block.
function watchPage(page) {
  const seen = { dialogs: [], errors: [], console: [] };
  page.on('dialog', d => { seen.dialogs.push(`${d.type()}: ${d.message()}`); d.dismiss().catch(() => {}); });
  page.on('pageerror', e => seen.errors.push(String(e)));
  page.on('console', m => { if (m.type() === 'error') seen.console.push(m.text()); });
  return seen;
}

// Signs in through the site's login page and lands on the inbox (past a new user's welcome).
async function signIn(page, stack, user, pass) {
  await page.goto(stack.url);
  await page.fill('#user', user);
  await page.fill('#pass', pass);
  await Promise.all([page.waitForNavigation(), page.click('#go')]);
  if (await page.$('#welcome')) await Promise.all([page.waitForNavigation(), page.click('#inbox')]);
}

module.exports = { launchBrowser, startStack, screenshot, watchPage, signIn, FLAGS, ARTIFACTS, SOURCE_DIR };
