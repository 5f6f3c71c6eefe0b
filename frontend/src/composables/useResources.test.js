import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { RESOURCE_COPIED_MS, useResources } from './useResources.js'
import { copyFormOf } from '../lib/resources.js'
import { fakeApp } from '../../tests/fake-app.js'

const resource = (id, extra = {}) => ({ id, name: `svc-${id}`, target_host: `10.1.0.${id}`, port: '443', protocol: 'HTTPS', ...extra })
const twenty = Array.from({ length: 20 }, (_, i) => resource(i + 1, i === 4 ? { name: 'gitlab' } : {}))

let toasts
let copied
function setUp({ copyWorks = true } = {}) {
  toasts = []
  copied = []
  const copyText = vi.fn(async (text) => {
    copied.push(text)
    return copyWorks
  })
  return useResources({ copyText, showToast: (m) => toasts.push(m) })
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('useResources', () => {
  it('a listing replaces the list; an empty one keeps it', async () => {
    const resources = setUp()
    const app = fakeApp({ GetAuthorizedResources: { sequence: [twenty, []] } })
    await resources.loadResources(app)
    expect(resources.resourceList.value).toHaveLength(20)
    await resources.loadResources(app)
    expect(resources.resourceList.value).toHaveLength(20)
    expect(resources.topProtocols.value.length).toBeGreaterThan(0)
  })

  it('pages of eight; page moves are kept inside the pages', async () => {
    const resources = setUp()
    resources.resourceList.value = twenty
    resources.openAppsDrawer()
    expect(resources.pageCount.value).toBe(3)
    expect(resources.pageItems.value.map((r) => r.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8])
    resources.goToPage(9)
    expect(resources.appsPage.value).toBe(3)
    expect(resources.pageItems.value.map((r) => r.id)).toEqual([17, 18, 19, 20])
    resources.goToPage(0)
    expect(resources.appsPage.value).toBe(1)
  })

  it('a search goes back to the first page; closing clears search and page', async () => {
    const resources = setUp()
    resources.resourceList.value = twenty
    resources.openAppsDrawer()
    resources.goToPage(2)
    resources.appsSearch.value = 'gitlab'
    await nextTick()
    expect(resources.appsPage.value).toBe(1)
    expect(resources.filteredResources.value.map((r) => r.id)).toEqual([5])
    resources.closeAppsDrawer()
    expect(resources.appsDrawerOpen.value).toBe(false)
    expect(resources.appsSearch.value).toBe('')
  })

  it('a shorter list moves the page back to the last one', async () => {
    const resources = setUp()
    resources.resourceList.value = twenty
    resources.goToPage(3)
    resources.resourceList.value = twenty.slice(0, 9)
    await nextTick()
    expect(resources.appsPage.value).toBe(2)
  })

  it('a copied resource shows its tick for a while and says what was copied', async () => {
    const resources = setUp()
    const form = copyFormOf(resource(7))
    await resources.copyResource(resource(7))
    expect(copied).toEqual([form.text])
    expect(resources.copiedKey.value).toBe('7')
    expect(toasts).toEqual([form.message])
    vi.advanceTimersByTime(RESOURCE_COPIED_MS)
    expect(resources.copiedKey.value).toBe('')
  })

  it('a copy that did not reach the clipboard marks nothing', async () => {
    const resources = setUp({ copyWorks: false })
    await resources.copyResource(resource(7))
    expect(resources.copiedKey.value).toBe('')
    expect(toasts).toEqual([])
  })
})
