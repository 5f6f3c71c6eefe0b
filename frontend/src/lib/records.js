// Shapes of the values that cross the bridge.

// Bound methods take JSON; hand them plain copies, never the page's reactive records.
export function plain(record) {
  return JSON.parse(JSON.stringify(record))
}

// An answer read as an object: anything else reads as the empty answer.
export function answerOf(value) {
  return value !== null && typeof value === 'object' ? value : {}
}

// A record inside an answer: an object that is not a list, else the empty record.
export function recordOf(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {}
}

export function isNonEmptyList(value) {
  return Array.isArray(value) && value.length > 0
}
