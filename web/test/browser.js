// The machine's own Chromium under playwright-core, kept from the network
// it does not have.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

// CHROMIUM, or the first of these on the PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no Chromium found: install chromium or set CHROMIUM');
}

const options = {
  executablePath: findChromium(),
  args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-default-apps', '--disable-extensions', '--no-default-browser-check', '--metrics-recording-only'],
};

function launch() {
  return chromium.launch(options);
}

// A browser with a profile in `dir`, whose storage holds what a user's
// does: gigabytes, where a fresh context's holds little.
function launchWithProfile(dir, contextOptions) {
  return chromium.launchPersistentContext(dir, { ...options, ...contextOptions });
}

module.exports = { launch, launchWithProfile };
