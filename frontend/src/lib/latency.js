// Latency figures as App measures them (GetLatencyFigures) turned into the page's badges.
// App grades them: good below 60 ms, fair from 60 ms to below 150 ms, poor from 150 ms; a
// gateway that could not be measured shows "—".

export const UNMEASURED_TEXT = '—'

const GRADE_LABELS = { good: '优', fair: '良', poor: '差' }

export function emptyFigures() {
  return { channel: null, gateways: [] }
}

// A gateway's figure: matched by id, else by address; none when App has not listed it.
export function figureForGateway(figures, gateway) {
  const list = Array.isArray(figures?.gateways) ? figures.gateways : []
  if (!gateway) return undefined
  return (
    list.find((f) => f.id !== undefined && f.id !== null && f.id === gateway.id) ||
    list.find((f) => f.public_ip && f.public_ip === gateway.public_ip)
  )
}

function knownGrade(grade) {
  return Object.hasOwn(GRADE_LABELS, grade) ? grade : 'unmeasured'
}

// The drawer's chip: "优 12ms", "良 80ms", "差 210ms", or "—" in the unmeasured colour.
export function gatewayBadge(figure) {
  if (!figure || typeof figure.latency_ms !== 'number') return { text: UNMEASURED_TEXT, grade: 'unmeasured' }
  const grade = knownGrade(figure.grade)
  if (grade === 'unmeasured') return { text: UNMEASURED_TEXT, grade }
  return { text: `${GRADE_LABELS[grade]} ${figure.latency_ms}ms`, grade }
}

// The connected view's badge: the smoothed round trip "12 ms", and its tooltip with the last
// sample; "—" until the first pong has come back.
export function channelBadge(channel) {
  if (!channel || typeof channel.smoothed_ms !== 'number') {
    return { text: UNMEASURED_TEXT, grade: 'unmeasured', detail: '数据通道往返时延: 尚未测得' }
  }
  return {
    text: `${channel.smoothed_ms} ms`,
    grade: knownGrade(channel.grade),
    detail: `数据通道往返时延: 平滑 ${channel.smoothed_ms} ms · 最近 ${channel.last_ms} ms`,
  }
}
