// A stand-in for the shell's bridge, installed into the page before its scripts run. Each
// bound method answers from the scenario; calls are recorded in window.__quorlinCalls and
// event handlers kept in window.__quorlinEvents so a script can fire them.
export function installFakeBridge(scenario) {
  const calls = []
  const handlers = {}
  const queues = {}
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)))
  // A scenario entry is an answer, or { sequence: [...] } for answers in turn (the last repeats).
  const answerFor = (name) => {
    const entry = scenario.answers[name]
    if (entry && Array.isArray(entry.sequence)) {
      queues[name] ??= entry.sequence.slice()
      return queues[name].length > 1 ? queues[name].shift() : queues[name][0]
    }
    return entry
  }
  const app = {}
  for (const name of Object.keys(scenario.answers)) {
    app[name] = (...args) => {
      calls.push({ name, args })
      return Promise.resolve(clone(answerFor(name)))
    }
  }
  window.__quorlinCalls = calls
  window.__quorlinEvents = handlers
  window.quorlin = {
    App: app,
    events: {
      on(name, handler) {
        handlers[name] = handler
      },
    },
  }
}

// A QR-like square drawn as SVG, so screenshots show an image where App would send one.
export function sampleQrDataUrl() {
  const cells = 25
  let seed = 7
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648)
  const finder = (x, y) => {
    for (const [fx, fy] of [[0, 0], [cells - 7, 0], [0, cells - 7]]) {
      const dx = x - fx
      const dy = y - fy
      if (dx >= 0 && dx < 7 && dy >= 0 && dy < 7) {
        const ring = Math.min(dx, dy, 6 - dx, 6 - dy)
        return ring !== 1
      }
    }
    return null
  }
  let rects = ''
  for (let y = 0; y < cells; y++) {
    for (let x = 0; x < cells; x++) {
      const fixed = finder(x, y)
      if (fixed === true || (fixed === null && random() < 0.48)) rects += `<rect x="${x}" y="${y}" width="1" height="1"/>`
    }
  }
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${cells} ${cells}" shape-rendering="crispEdges">${rects}</svg>`
  return `data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}`
}
