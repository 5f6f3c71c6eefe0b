import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { vPress } from './press.js'

function card(onClick) {
  return mount(
    {
      directives: { press: vPress },
      template: '<div><div v-press class="card" @click="hit"><button class="inner">x</button></div></div>',
      methods: { hit: onClick },
    },
    { attachTo: document.body },
  )
}

describe('vPress', () => {
  it('makes the element a focusable button', () => {
    const wrapper = card(() => {})
    const el = wrapper.get('.card').element
    expect(el.getAttribute('role')).toBe('button')
    expect(el.tabIndex).toBe(0)
    wrapper.unmount()
  })

  it.each([
    ['Enter presses it', 'Enter', 1],
    ['Space presses it', ' ', 1],
    ['other keys do not', 'a', 0],
  ])('%s', async (_name, key, clicks) => {
    const onClick = vi.fn()
    const wrapper = card(onClick)
    await wrapper.get('.card').trigger('keydown', { key })
    expect(onClick).toHaveBeenCalledTimes(clicks)
    wrapper.unmount()
  })

  it('leaves a key on a control inside it to that control', async () => {
    const onClick = vi.fn()
    const wrapper = card(onClick)
    await wrapper.get('.inner').trigger('keydown', { key: 'Enter' })
    expect(onClick).not.toHaveBeenCalled()
    wrapper.unmount()
  })
})
