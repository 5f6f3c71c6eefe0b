import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import ResourcesDrawer from '../src/components/ResourcesDrawer.vue'
import { advance, fakeApp, flushPromises, mountPage, signIn, toast, useFakeClock } from './page.js'

let wrapper
beforeEach(() => useFakeClock())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  window.quorlin = undefined
})

const numbered = (n) =>
  Array.from({ length: n }, (_, i) => ({ id: `r${i + 1}`, name: `资源 ${i + 1}`, target_host: `10.0.0.${i + 1}`, target_port: 8000 + i }))

async function openDrawer(resources, answers = {}) {
  const app = fakeApp({ Login: { success: true }, GetAuthorizedResources: resources, ...answers })
  wrapper = await mountPage({ app })
  await signIn(wrapper)
  await wrapper.find('.apps-card').trigger('click')
  return app
}

const cards = () => wrapper.findAll('.resource-card')
const summary = () => wrapper.find('.page-summary')
const search = (value) => wrapper.find('input[name="apps-search"]').setValue(value)

describe('resources drawer', () => {
  it('nine resources make two pages; the second holds one card', async () => {
    await openDrawer(numbered(9))
    expect(cards()).toHaveLength(8)
    expect(summary().text()).toBe('1/2 页 · 共 9 项')
    expect(wrapper.find('.page-button[title="上一页"]').attributes('disabled')).toBeDefined()
    await wrapper.find('.page-button[title="下一页"]').trigger('click')
    expect(cards()).toHaveLength(1)
    expect(summary().text()).toBe('2/2 页 · 共 9 项')
    expect(wrapper.find('.page-button[title="下一页"]').attributes('disabled')).toBeDefined()
  })

  it('eight resources make one page without a bar', async () => {
    await openDrawer(numbered(8))
    expect(cards()).toHaveLength(8)
    expect(wrapper.find('.pagination').exists()).toBe(false)
  })

  it('searching returns to page 1; a page beyond the last is held to it', async () => {
    await openDrawer(numbered(20))
    await wrapper.findAll('.page-buttons .page-button').find((b) => b.text() === '3').trigger('click')
    expect(summary().text()).toBe('3/3 页 · 共 20 项')
    await search('资源 1')
    expect(summary().text()).toBe('1/2 页 · 共 11 项')
    wrapper.findComponent(ResourcesDrawer).vm.$emit('go', 99)
    await flushPromises()
    expect(summary().text()).toBe('2/2 页 · 共 11 项')
    await search('nothing like it')
    expect(wrapper.find('.empty-state').text()).toBe('🔍未检索到匹配的受控应用资产')
  })

  it('"ssh" finds port 22 and protocol ssh', async () => {
    await openDrawer([
      { id: 1, name: 'a', target_host: 'h1', target_port: 22 },
      { id: 2, name: 'b', target_host: 'h2', target_port: 2222, protocol: 'ssh' },
      { id: 3, name: 'c', target_host: 'h3', target_port: 443 },
    ])
    await search('SSH')
    expect(cards().map((c) => c.find('.resource-name').text())).toEqual(['a SSH', 'b'])
  })

  it('labels, badges and addresses', async () => {
    await openDrawer([
      { id: 1, name: 'any443', target_host: 'h1', target_port: 443, protocol: 'any' },
      { id: 2, name: 'git', target_host: 'h2', target_port: 2222, protocol: 'ssh' },
      { id: 3, name: 'jump', target_host: 'h3', target_port: '22' },
      { id: 4, name: 'range', target_host: '10.1.0.1-10.1.0.9' },
    ])
    const shown = cards().map((c) => [c.find('.pill').text(), c.find('.resource-name').text(), c.find('.resource-address').text()])
    expect(shown).toEqual([
      ['ANY', 'any443', 'h1:443'],
      ['SSH', 'git', 'h2:2222'],
      ['SSH', 'jump SSH', 'h3:22'],
      ['TCP', 'range 全端口', '10.1.0.1 ~ 10.1.0.9 1-65535'],
    ])
  })

  it('copies each form and moves the copied look between cards', async () => {
    const app = await openDrawer([
      { id: 1, name: 'range', target_host: '10.1.0.1-10.1.0.9', protocol: 'ssh' },
      { id: 2, name: 'git', target_host: 'git.corp', target_port: 2222, protocol: 'ssh' },
      { id: 3, name: 'wiki', target_host: 'wiki.corp', target_port: 443 },
    ])
    const copyButton = (i) => cards()[i].find('.copy-button')
    await copyButton(0).trigger('click')
    await flushPromises()
    expect(app.CopyToClipboard).toHaveBeenLastCalledWith('10.1.0.1-10.1.0.9')
    expect(toast(wrapper)).toBe('✓ 已复制主机 IP: 10.1.0.1-10.1.0.9 (全端口已放行)')
    expect(copyButton(0).text()).toBe('已复制')
    await advance(1000)
    await copyButton(1).trigger('click')
    await flushPromises()
    expect(app.CopyToClipboard).toHaveBeenLastCalledWith('git.corp')
    expect(copyButton(0).text()).toBe('复制')
    expect(copyButton(1).text()).toBe('已复制')
    await advance(1499)
    expect(copyButton(1).text()).toBe('已复制')
    await advance(1)
    expect(copyButton(1).text()).toBe('复制')
    await copyButton(2).trigger('click')
    await flushPromises()
    expect(app.CopyToClipboard).toHaveBeenLastCalledWith('wiki.corp:443')
    expect(toast(wrapper)).toBe('✓ 已复制目标地址: wiki.corp:443')
  })

  it('a failed copy keeps the plain look', async () => {
    await openDrawer([{ id: 1, name: 'wiki', target_host: 'wiki.corp', target_port: 443 }], { CopyToClipboard: false })
    await cards()[0].find('.copy-button').trigger('click')
    await flushPromises()
    expect(toast(wrapper)).toBe('密钥: wiki.corp:443')
    expect(cards()[0].find('.copy-button').text()).toBe('复制')
  })

  it.each([
    [2, false],
    [3, true],
  ])('%i resources: search strip shown %s', async (n, shown) => {
    await openDrawer(numbered(n))
    expect(wrapper.find('.search-strip').exists()).toBe(shown)
  })

  it('closing and reopening shows page 1 with an empty search', async () => {
    await openDrawer(numbered(12))
    await search('资源')
    await wrapper.find('.page-button[title="下一页"]').trigger('click')
    await wrapper.find('.apps-drawer .close-button').trigger('click')
    await wrapper.find('.apps-card').trigger('click')
    expect(wrapper.find('input[name="apps-search"]').element.value).toBe('')
    expect(summary().text()).toBe('1/2 页 · 共 12 项')
  })

  it('a click on the backdrop closes the drawer, one inside it does not', async () => {
    await openDrawer(numbered(3))
    await wrapper.find('.apps-drawer').trigger('click')
    expect(wrapper.find('.apps-drawer').exists()).toBe(true)
    await wrapper.find('.apps-drawer').element.parentElement.click()
    await flushPromises()
    expect(wrapper.find('.apps-drawer').exists()).toBe(false)
  })
})
