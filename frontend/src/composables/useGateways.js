// The gateways App lists, the one the tunnel connects to, and the gateway drawer.
import { ref } from 'vue'
import { getBridge } from '../lib/bridge.js'
import { isNonEmptyList, plain } from '../lib/records.js'
import { gatewayForConnect, placeholderGateway, placeholderGatewayList } from '../lib/settings.js'

export function useGateways({ showToast }) {
  const gatewayList = ref(placeholderGatewayList())
  const currentGateway = ref(placeholderGateway())
  const gatewayDrawerOpen = ref(false)

  // A fresh listing also picks the gateway to connect to; an empty one changes nothing.
  async function loadGateways(app) {
    const list = await app.GetGateways()
    if (!isNonEmptyList(list)) return
    gatewayList.value = list
    currentGateway.value = gatewayForConnect(list)
  }

  // The drawer shows a fresh list and keeps the choice; a refused listing keeps it closed.
  async function openGatewayDrawer() {
    const app = getBridge()
    if (app) {
      try {
        const list = await app.GetGateways()
        if (isNonEmptyList(list)) gatewayList.value = list
      } catch {
        return
      }
    }
    gatewayDrawerOpen.value = true
  }

  function closeGatewayDrawer() {
    gatewayDrawerOpen.value = false
  }

  function chooseGateway(gateway) {
    currentGateway.value = plain(gateway)
    gatewayDrawerOpen.value = false
    showToast(`已切换至: ${gateway.name}`)
  }

  return {
    gatewayList,
    currentGateway,
    gatewayDrawerOpen,
    loadGateways,
    openGatewayDrawer,
    closeGatewayDrawer,
    chooseGateway,
  }
}
