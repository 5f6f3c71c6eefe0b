import { afterEach, describe, expect, it } from 'vitest'
import { useGateways } from './useGateways.js'
import { placeholderGateway, placeholderGatewayList } from '../lib/settings.js'
import { fakeApp } from '../../tests/fake-app.js'

const list = [
  { id: 'g1', name: '备网关', public_ip: '10.0.0.1:443', cpu: 3 },
  { id: 'g2', name: '主网关', region: '华东', public_ip: '10.0.0.2:443', is_master: true, cpu: 9 },
]

let toasts
function setUp(answers) {
  toasts = []
  const app = answers && fakeApp(answers)
  window.quorlin = app ? { App: app } : undefined
  return { app, gateways: useGateways({ showToast: (m) => toasts.push(m) }) }
}

afterEach(() => {
  window.quorlin = undefined
})

describe('useGateways', () => {
  it('a listing picks the master, reduced to what the connect needs', async () => {
    const { app, gateways } = setUp({ GetGateways: list })
    await gateways.loadGateways(app)
    expect(gateways.gatewayList.value).toEqual(list)
    expect(gateways.currentGateway.value).toEqual({
      id: 'g2', name: '主网关', region: '华东', public_ip: '10.0.0.2:443', protocol: 'WireGuard',
    })
  })

  it('an empty listing keeps the placeholders; a refused one rejects', async () => {
    const { app, gateways } = setUp({ GetGateways: { sequence: [[], new Error('down')] } })
    await gateways.loadGateways(app)
    expect(gateways.gatewayList.value).toEqual(placeholderGatewayList())
    expect(gateways.currentGateway.value).toEqual(placeholderGateway())
    await expect(gateways.loadGateways(app)).rejects.toThrow('down')
  })

  it('the drawer opens on a fresh list and keeps the gateway in use', async () => {
    const { gateways } = setUp({ GetGateways: list })
    await gateways.openGatewayDrawer()
    expect(gateways.gatewayDrawerOpen.value).toBe(true)
    expect(gateways.gatewayList.value).toEqual(list)
    expect(gateways.currentGateway.value).toEqual(placeholderGateway())
  })

  it('a refused listing keeps the drawer closed; without App it opens on what it has', async () => {
    const refused = setUp({ GetGateways: new Error('down') }).gateways
    await refused.openGatewayDrawer()
    expect(refused.gatewayDrawerOpen.value).toBe(false)
    const preview = setUp().gateways
    await preview.openGatewayDrawer()
    expect(preview.gatewayDrawerOpen.value).toBe(true)
  })

  it('choosing takes a copy of the gateway, closes the drawer and says which', async () => {
    const { gateways } = setUp({ GetGateways: list })
    await gateways.openGatewayDrawer()
    gateways.chooseGateway(list[0])
    expect(gateways.currentGateway.value).toEqual(list[0])
    expect(gateways.currentGateway.value).not.toBe(list[0])
    expect(gateways.gatewayDrawerOpen.value).toBe(false)
    expect(toasts).toEqual(['已切换至: 备网关'])
  })
})
