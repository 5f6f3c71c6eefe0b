// The resources the user may reach, and the resources drawer: search, pages, copy.
import { computed, ref, watch } from 'vue'
import { isNonEmptyList } from '../lib/records.js'
import {
  copyFormOf,
  filterResources,
  pageCountOf,
  pageNumbers as pageNumbersOf,
  pageSlice,
  resourceKey,
  topProtocols as topProtocolsOf,
} from '../lib/resources.js'

export const RESOURCE_COPIED_MS = 1500

// copyText(text) resolves to whether the text reached the clipboard.
export function useResources({ copyText, showToast }) {
  const resourceList = ref([])
  const appsDrawerOpen = ref(false)
  const appsSearch = ref('')
  const appsPage = ref(1)
  // The key of the resource copied last, for a while; its card shows a tick.
  const copiedKey = ref('')
  let resourceCopiedTimer = null

  const topProtocols = computed(() => topProtocolsOf(resourceList.value))
  const filteredResources = computed(() => filterResources(resourceList.value, appsSearch.value))
  const pageCount = computed(() => pageCountOf(filteredResources.value.length))
  const pageItems = computed(() => pageSlice(filteredResources.value, appsPage.value))
  const pageNumbers = computed(() => pageNumbersOf(pageCount.value, appsPage.value))

  watch(appsSearch, () => {
    appsPage.value = 1
  })
  watch(pageCount, (count) => {
    if (count < appsPage.value) appsPage.value = count
  })

  // An empty listing keeps what was shown.
  async function loadResources(app) {
    const list = await app.GetAuthorizedResources()
    if (isNonEmptyList(list)) resourceList.value = list
  }

  function openAppsDrawer() {
    appsPage.value = 1
    appsDrawerOpen.value = true
  }

  function closeAppsDrawer() {
    appsDrawerOpen.value = false
    appsSearch.value = ''
    appsPage.value = 1
  }

  function goToPage(n) {
    const target = Math.min(Math.max(n, 1), pageCount.value)
    if (target !== appsPage.value) appsPage.value = target
  }

  async function copyResource(resource) {
    const form = copyFormOf(resource)
    if (!(await copyText(form.text))) return
    copiedKey.value = resourceKey(resource)
    clearTimeout(resourceCopiedTimer)
    resourceCopiedTimer = setTimeout(() => {
      copiedKey.value = ''
    }, RESOURCE_COPIED_MS)
    showToast(form.message)
  }

  return {
    resourceList,
    appsDrawerOpen,
    appsSearch,
    appsPage,
    copiedKey,
    topProtocols,
    filteredResources,
    pageCount,
    pageItems,
    pageNumbers,
    loadResources,
    openAppsDrawer,
    closeAppsDrawer,
    goToPage,
    copyResource,
  }
}
