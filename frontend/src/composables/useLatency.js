// Measured latency: App's figures for the gateway drawer and the connected view, asked for
// again every few seconds while either is on screen (App probes each gateway at most once per
// 30 s, so asking often costs nothing).
import { computed, ref, watch } from 'vue'
import { getBridge, hasMethod } from '../lib/bridge.js'
import { channelBadge, emptyFigures, figureForGateway, gatewayBadge } from '../lib/latency.js'

export const LATENCY_POLL_MS = 2000

// `shown` is a ref or getter: true while a view shows the figures.
export function useLatency({ shown }) {
  const figures = ref(emptyFigures())
  let timer = null

  async function refreshFigures() {
    const app = getBridge()
    if (!hasMethod(app, 'GetLatencyFigures')) return
    try {
      const answer = await app.GetLatencyFigures()
      if (answer && typeof answer === 'object') {
        figures.value = {
          channel: answer.channel ?? null,
          gateways: Array.isArray(answer.gateways) ? answer.gateways : [],
        }
      }
    } catch {
      // the figures stay as they were; the next poll tries again
    }
  }

  function stopPolling() {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  function startPolling() {
    stopPolling()
    refreshFigures()
    timer = setInterval(refreshFigures, LATENCY_POLL_MS)
  }

  watch(shown, (on) => (on ? startPolling() : stopPolling()), { immediate: true })

  const channel = computed(() => channelBadge(figures.value.channel))

  function badgeFor(gateway) {
    return gatewayBadge(figureForGateway(figures.value, gateway))
  }

  return { figures, channel, badgeFor, refreshFigures, stopPolling }
}
