// The built-in seed. The demo passwords are documented in README.md and --help; only their
// stored forms are kept here.

#include "devserver/seed.h"

namespace quorlin::devserver {

// The string is built on the first call, and C++ runs that initialisation once even if several
// threads arrive together; each caller gets a reference to the same text. The raw literal ends
// only at its json delimiter, so quotes and brackets in the data need no escapes, but a C++
// comment placed inside would become part of the JSON. The five accounts each show a different
// sign-in state: no extra flag, must_change_password, mfa set to enrol, mfa enabled with a secret,
// and blocked. The last is a flag on the account, separate from the blocked_devices list, which
// starts empty.
const std::string& defaultSeedText() {
    static const std::string text = R"json({
  "accounts": [
    {"username": "demouser", "emp_no": "E-10088", "name": "张伟", "dept_name": "研发中心",
     "password_hash": "pbkdf2-sha256$100000$dd7573f5628a9f0ed08f82e5660244da$47a527db179deac83bcbba8f2da71c64cd04fe48646a9dc8321a25e0752bca51"},
    {"username": "newhire", "emp_no": "E-10001", "name": "李娜", "dept_name": "市场部",
     "must_change_password": true,
     "password_hash": "pbkdf2-sha256$100000$0e953dca8c3cfdd7b65371ba7494465d$f88f863603d3cd5c9ee9cc130ce99ba2bab2ec6c9369da07ad9e69485983b547"},
    {"username": "enroluser", "emp_no": "E-10002", "name": "王强", "dept_name": "财务部",
     "mfa": "enrol",
     "password_hash": "pbkdf2-sha256$100000$da901a665a31eb8a2fb1c313956ca887$ae7a25562e5e9069edfaf10e1fd97867ec17d8ca4d6f17e70946b35eef92ba96"},
    {"username": "mfauser", "emp_no": "E-10003", "name": "赵敏", "dept_name": "安全运营中心",
     "mfa": "enabled", "mfa_secret": "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI",
     "password_hash": "pbkdf2-sha256$100000$0f6a25bd7a0639246d06cd88df88e8e4$00b560eeb9d9a825e8da2fc32bf604dcf7460f7c2a91c37a54f81711111dfd93"},
    {"username": "blockeduser", "emp_no": "E-10004", "name": "孙磊", "dept_name": "外包服务组",
     "blocked": true,
     "password_hash": "pbkdf2-sha256$100000$b53f0f3665a1b226c6e2d4d386290f5a$f8bba8953406efb229f7e35219bf4ed1fdbea649a3839e9e805067bf0ffea6fa"}
  ],
  "gateways": [
    {"id": 1, "name": "Quorlin 本地开发网关", "region": "本机回环", "public_ip": "127.0.0.1",
     "listen_port": 8080, "protocol": "WireGuard", "is_master": true, "cpu": 12},
    {"id": 2, "name": "华东边缘节点", "region": "上海", "public_ip": "203.0.113.10",
     "listen_port": 51820, "protocol": "WireGuard", "is_master": false, "cpu": 47},
    {"id": 3, "name": "华南边缘节点", "region": "深圳", "public_ip": "203.0.113.20",
     "listen_port": 51820, "protocol": "WireGuard", "is_master": false, "cpu": 28}
  ],
  "resources": [
    {"id": 101, "name": "企业门户", "target_host": "10.8.1.10", "target_port": 443, "protocol": "https"},
    {"id": 102, "name": "OA 办公系统", "target_host": "10.8.1.11", "target_port": 80, "protocol": "http"},
    {"id": 103, "name": "代码仓库", "target_host": "git.corp.example", "target_port": 443, "protocol": "https"},
    {"id": 104, "name": "跳板机", "target_host": "10.8.2.5", "target_port": 22, "protocol": "ssh"},
    {"id": 105, "name": "构建服务器 SSH", "target_host": "10.8.2.6", "target_port": 2222, "protocol": "ssh"},
    {"id": 106, "name": "数据库集群", "target_host": "10.8.3.20", "target_port": 5432, "protocol": "tcp"},
    {"id": 107, "name": "缓存服务", "target_host": "10.8.3.21", "target_port": "6379", "protocol": "tcp"},
    {"id": 108, "name": "运维网段", "target_host": "10.8.4.1-10.8.4.254", "target_port": 0, "protocol": "any"},
    {"id": 109, "name": "测试主机", "target_host": "10.8.5.9", "protocol": "any"},
    {"id": 110, "name": "监控面板", "target_host": "10.8.1.30", "target_port": 3000, "protocol": "http"},
    {"id": 111, "name": "文件共享", "target_host": "10.8.1.40", "target_port": 445, "protocol": "tcp"},
    {"id": 112, "name": "远程桌面", "target_host": "10.8.6.15", "target_port": 3389, "protocol": "rdp"},
    {"id": 113, "name": "备用跳板机", "target_host": "10.8.2.7", "target_port": "22", "protocol": ""},
    {"id": 114, "name": "知识库", "target_host": "wiki.corp.example", "target_port": 443, "protocol": "ANY"},
    {"id": 115, "name": "实验室网段", "target_host": "10.8.7.1-10.8.7.100", "target_port": "", "protocol": "tcp"},
    {"id": 116, "name": "邮件服务", "target_host": "10.8.1.50", "target_port": 993, "protocol": "imaps"},
    {"id": 117, "name": "打印服务器", "target_host": "10.8.1.60", "target_port": 9100},
    {"id": 118, "name": "网关自身", "target_host": "10.8.0.1", "target_port": 0, "protocol": "icmp"},
    {"name": "未编号的测试服务", "target_host": "10.8.8.8", "target_port": 8443, "protocol": "https"}
  ],
  "tunnel": {
    "pool": "10.8.0.0/16", "gateway_vip": "10.8.0.1", "first_vip": "10.8.0.10", "mtu": 1420,
    "routes": ["10.8.0.0/16"], "dns_servers": ["223.5.5.5", "114.114.114.114"]
  },
  "blocked_devices": [],
  "denied_flows": [
    {"cidr": "10.8.9.0/24"},
    {"cidr": "10.8.2.5/32", "port": 3306}
  ]
})json";
    return text;
}

}  // namespace quorlin::devserver
