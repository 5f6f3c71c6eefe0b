import { describe, expect, it } from 'vitest'
import { friendlyError, isBlockMessage, isCodeMessage } from './errors.js'

const EOF_TEXT = '无法连接网关：服务端服务未启动或已主动关闭 (EOF)，请检查服务端运行状态'
const REFUSED = '无法连接网关：服务端端口被拒绝，请确认服务端已正常启动'
const TIMEOUT = '连接网关服务端超时，请检查您的网络连接与网关地址配置'
const NO_HOST = '无法解析网关域名，请检查本地网络 DNS 或服务端地址拼写'
const gatewayDown = (x) => `无法连接到网关 [${x}]：服务端未启动或网络链路中断，请检查服务状态`

describe('friendlyError', () => {
  const cases = [
    ['missing message', undefined, '操作未完成，请重试'],
    ['null message', null, '操作未完成，请重试'],
    ['empty text', '', '操作未完成，请重试'],
    ['plain Chinese message passes', '登录认证成功', '登录认证成功'],
    ['eof in any case', 'read: unexpected EOF', EOF_TEXT],
    ['eof wins over a url', 'Post "http://10.0.0.1:8080/api": EOF', EOF_TEXT],
    ['connection refused', 'dial tcp: connect: Connection refused', REFUSED],
    ['actively refused', 'the target machine actively refused it', REFUSED],
    ['timeout inside a file name', '读取 timeout_report.quorlin 失败', TIMEOUT],
    ['deadline exceeded', 'context deadline exceeded', TIMEOUT],
    ['no such host', 'lookup gw.corp: no such host', NO_HOST],
    ['http url with port', '连接失败: Post "http://10.1.2.3:8080/api/v1/client/login" failed', gatewayDown('http://10.1.2.3:8080')],
    ['https url without port', 'error talking to https://gw.example.com/api', gatewayDown('https://gw.example.com')],
    ['colon without digits is not a port', 'request failed: http://gw.local:abc/x', gatewayDown('http://gw.local')],
    ['url with 无法连接', '无法连接 http://gw.local:9000', gatewayDown('http://gw.local:9000')],
    ['url without a failure word passes', '已连接 http://gw.local:9000', '已连接 http://gw.local:9000'],
    ['failure word without a url passes', 'upload failed', 'upload failed'],
    ['upper-case scheme does not count', 'request failed: HTTP://gw.local', 'request failed: HTTP://gw.local'],
    ['scheme without host names no gateway', 'failed: http://:8080', gatewayDown('指定网关')],
    ['error value uses its message', new Error('dial tcp: i/o timeout'), TIMEOUT],
    ['error value with a Chinese message', new Error('切换证书档案失败'), '切换证书档案失败'],
    ['object with a message member', { message: 'unexpected eof' }, EOF_TEXT],
  ]
  it.each(cases)('%s', (_name, input, expected) => {
    expect(friendlyError(input)).toBe(expected)
  })
})

describe('message routing words', () => {
  it.each([
    ['该终端已被阻断', true, false],
    ['设备在黑名单中', true, false],
    ['动态码错误', false, true],
    ['验证码已过期', false, true],
    ['MFA required', false, true],
    ['密码错误', false, false],
    [undefined, false, false],
  ])('%s', (message, block, code) => {
    expect(isBlockMessage(message)).toBe(block)
    expect(isCodeMessage(message)).toBe(code)
  })
})
