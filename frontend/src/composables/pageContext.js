// The root component makes the page's composables once and hands them to the views below it.
import { inject, provide } from 'vue'

const PAGE = Symbol('page')

export function providePage(page) {
  provide(PAGE, page)
}

export function injectPage() {
  const page = inject(PAGE)
  if (!page) throw new Error('a page view needs the root component above it')
  return page
}
