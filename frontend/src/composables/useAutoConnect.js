// Auto-connect at start: App signs in with the remembered account (its AutoConnect), the page
// takes the answer as it takes a typed sign-in's (so a code, an enrolment or a new password
// show their step as usual), and once on the dashboard it connects through the gateway App
// chose, as a press of the power button does.
import { hasMethod } from '../lib/bridge.js'
import { answerOf, recordOf } from '../lib/records.js'
import { gatewayForConnect } from '../lib/settings.js'

export function useAutoConnect({ authBusy, loggedIn, takePasswordAnswer, currentGateway, connectTunnel }) {
  async function autoConnectAtStart(app) {
    if (!hasMethod(app, 'AutoConnect') || authBusy.value || loggedIn.value) return
    authBusy.value = true
    let answer
    try {
      answer = answerOf(await app.AutoConnect())
    } finally {
      authBusy.value = false
    }
    if (answer.attempted !== true) return
    await takePasswordAnswer(recordOf(answer.login))
    if (!loggedIn.value) return
    const gateway = recordOf(answer.gateway)
    if (Object.keys(gateway).length > 0) currentGateway.value = gatewayForConnect([gateway])
    connectTunnel()
  }

  return { autoConnectAtStart }
}
