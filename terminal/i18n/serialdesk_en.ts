<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Application</name>
    <message>
        <source>串口调试</source>
        <translation>Serial Debug</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>用法：serialdesk [--port COMn|设备] [--baud 波特率] [--open] [--lang zh|en] [--list-ports] [--help] [--version]

  --port COMn|设备  使用这个端口：COM 编号（如 COM3），设备路径（如 /dev/ttyUSB0），
                    或网络端口（rfc2217://主机:端口 或 tcp://主机:端口）
  --baud 波特率     使用这个波特率：%1 到 %2 之间的整数，如
                    %3
  --open            启动后打开端口
  --lang zh|en      界面语言：zh 中文（默认），en 英文
  --list-ports      列出现有的端口（编号、设备、说明）后退出
  --help            显示本说明后退出
  --version         显示版本后退出

命令行给出的端口、波特率和界面语言只用于本次运行，不会保存。
</source>
        <translation>Usage: serialdesk [--port COMn|DEVICE] [--baud RATE] [--open] [--lang zh|en] [--list-ports]
                  [--help] [--version]

  --port COMn|DEVICE
                    use this port: a COM number (e.g. COM3), a device path
                    (e.g. /dev/ttyUSB0) or a network port (rfc2217://HOST:PORT
                    or tcp://HOST:PORT)
  --baud RATE       use this baud rate: a whole number from %1 to %2, e.g.
                    %3
  --open            open the port at start
  --lang zh|en      interface language: zh Chinese (the default), en English
  --list-ports      list the ports present (number, device, description) and exit
  --help            show this help and exit
  --version         show the version and exit

The port, baud rate and language given here hold for this run only and are not saved.
</translation>
    </message>
    <message>
        <source>无效的端口：%1（应为 COM 编号，如 COM3，设备路径，如 /dev/ttyUSB0，或网络端口，如 rfc2217://host:2001）</source>
        <translation>invalid port: %1 (expected a COM number such as COM3, a device path such as /dev/ttyUSB0, or a network port such as rfc2217://host:2001)</translation>
    </message>
    <message>
        <source>无效的界面语言：%1（应为 zh 或 en）</source>
        <translation>invalid language: %1 (expected zh or en)</translation>
    </message>
    <message>
        <source>无效的波特率：%1（应为 %2 到 %3 之间的整数，如 9600、115200、1500000）</source>
        <translation>invalid baud rate: %1 (expected a whole number from %2 to %3, such as 9600, 115200, 1500000)</translation>
    </message>
    <message>
        <source>多余的参数：%1</source>
        <translation>unexpected argument: %1</translation>
    </message>
    <message>
        <source>未知的选项：%1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>选项 %1 不带值</source>
        <translation>option %1 takes no value</translation>
    </message>
    <message>
        <source>选项 %1 的值须另起一个参数给出，不能用“=”连接</source>
        <translation>option %1 takes its value as a separate argument, not after &quot;=&quot;</translation>
    </message>
    <message>
        <source>选项 %1 需要一个值</source>
        <translation>option %1 needs a value</translation>
    </message>
    <message>
        <source>选项 %1 只能给出一次</source>
        <translation>option %1 may be given only once</translation>
    </message>
    <message>
        <source>--list-ports 不能与 --open 或 --baud 同时使用</source>
        <translation>--list-ports cannot be used with --open or --baud</translation>
    </message>
    <message>
        <source>serialdesk：%1

</source>
        <translation>serialdesk: %1

</translation>
    </message>
    <message>
        <source>没有找到端口。
</source>
        <translation>No ports found.
</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>FileSend</name>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>no permission to read it</translation>
    </message>
    <message>
        <source>无法读取文件 %1：%2。</source>
        <translation>Cannot read the file %1: %2.</translation>
    </message>
</context>
<context>
    <name>LineReport</name>
    <message>
        <source>开</source>
        <translation>on</translation>
    </message>
    <message>
        <source>关</source>
        <translation>off</translation>
    </message>
    <message>
        <source>%1 %2（实际 %3）</source>
        <translation>%1 %2 (actual %3)</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>baud rate</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>data bits</translation>
    </message>
    <message>
        <source>奇偶校验</source>
        <translation>parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>RTS/CTS 流控制</source>
        <translation>RTS/CTS flow control</translation>
    </message>
    <message>
        <source>XON/XOFF 发送流控制</source>
        <translation>XON/XOFF output flow control</translation>
    </message>
    <message>
        <source>XON/XOFF 接收流控制</source>
        <translation>XON/XOFF input flow control</translation>
    </message>
    <message>
        <source>原始模式（终端仍会改写收发的字符）</source>
        <translation>raw mode (the terminal still changes characters sent and received)</translation>
    </message>
    <message>
        <source>端口已打开，但设备未接受以下设置：%1。
设备实际运行于 %2。</source>
        <translation>The port is open, but the device did not accept these settings: %1.
The device actually runs at %2.</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>PortHints</name>
    <message>
        <source>当前用户无权打开 %1</source>
        <translation>You do not have permission to open %1</translation>
    </message>
    <message>
        <source>。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>，它属于 %1 组。请执行 sudo usermod -aG %1 $USER 加入该组，然后重新登录。</source>
        <translation>; it belongs to the group %1. Run sudo usermod -aG %1 $USER to join that group, then log in again.</translation>
    </message>
    <message>
        <source>无法读取端口映射文件夹 %1 中的 %2（%3）</source>
        <translation>Cannot read %2 in the port map folder %1 (%3)</translation>
    </message>
    <message>
        <source>找不到主机 %1，请检查 %2 中的主机名和网络。</source>
        <translation>Host %1 not found. Check the host name in %2 and the network.</translation>
    </message>
    <message>
        <source>%1 拒绝了连接：该端口上没有服务在运行，请检查 ser2net 是否已启动。</source>
        <translation>%1 refused the connection: no service is running on that port. Check that ser2net is running.</translation>
    </message>
    <message>
        <source>%1 没有响应：主机不可达，或连接超时。</source>
        <translation>%1 does not answer: the host is unreachable or the connection timed out.</translation>
    </message>
    <message>
        <source>%1 上的服务不支持 RFC 2217。若它只传送原始数据，请把端口链接改为 tcp://%2:%3。</source>
        <translation>The service at %1 does not speak RFC 2217. If it passes raw data only, change the port link to tcp://%2:%3.</translation>
    </message>
    <message>
        <source>%1 的串口正被其他客户端占用。</source>
        <translation>The serial port of %1 is in use by another client.</translation>
    </message>
    <message>
        <source>%1 的服务器打不开它的串口设备。</source>
        <translation>The server at %1 cannot open its serial device.</translation>
    </message>
    <message>
        <source>%1 的服务器在建立连接时断开了。</source>
        <translation>The server at %1 hung up while connecting.</translation>
    </message>
    <message>
        <source>不是有效的端口名称</source>
        <translation>Not a valid port name</translation>
    </message>
    <message>
        <source>没有对应的设备</source>
        <translation>No device for this port</translation>
    </message>
    <message>
        <source>设备不存在：</source>
        <translation>Device missing: </translation>
    </message>
    <message>
        <source>网络端口（原始 TCP，不传送串口设置）</source>
        <translation>network port (raw TCP, serial settings are not passed on)</translation>
    </message>
    <message>
        <source>网络端口（RFC 2217）</source>
        <translation>network port (RFC 2217)</translation>
    </message>
    <message>
        <source>COM%1 没有对应的设备。</source>
        <translation>COM%1 has no device.</translation>
    </message>
    <message>
        <source>设备 %1 不存在，请检查是否已连接。</source>
        <translation>The device %1 does not exist. Check that it is plugged in.</translation>
    </message>
    <message>
        <source>%1 正被其他程序占用。</source>
        <translation>%1 is in use by another program.</translation>
    </message>
    <message>
        <source>%1 不是串口设备。</source>
        <translation>%1 is not a serial device.</translation>
    </message>
    <message>
        <source>COM%1 是原始 TCP 网络端口：波特率、数据位、校验、流控制等设置不会传到设备，请在服务器一端设置串口。</source>
        <translation>COM%1 is a raw TCP network port: baud rate, data bits, parity, flow control and other settings do not reach the device. Set up the serial port on the server.</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>大于 1 MiB</source>
        <translation>larger than 1 MiB</translation>
    </message>
    <message>
        <source>无法读取</source>
        <translation>cannot be read</translation>
    </message>
</context>
<context>
    <name>SampleStore</name>
    <message>
        <source>通道 %1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>样本 %1：%2</source>
        <translation>Sample %1: %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>TAutoReply</name>
    <message>
        <source>自动应答已停止：一秒内要应答超过 %1 次，可能是应答又引起了应答。</source>
        <translation>Automatic replies stopped: more than %1 replies fell due within a second; a reply may be setting off replies.</translation>
    </message>
</context>
<context>
    <name>TCfgForm</name>
    <message>
        <source>通讯设置</source>
        <translation>Port Settings</translation>
    </message>
    <message>
        <source> 端口设置 </source>
        <translation> Port </translation>
    </message>
    <message>
        <source>可选择或输入 %1 到 %2 之间的波特率</source>
        <translation>Choose or type a baud rate from %1 to %2</translation>
    </message>
    <message>
        <source> 流控制 </source>
        <translation> Flow Control </translation>
    </message>
    <message>
        <source>RTS/CTS 流控制 </source>
        <translation>RTS/CTS </translation>
    </message>
    <message>
        <source>XON/XOFF 流控制 </source>
        <translation>XON/XOFF </translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source> 输出状态 </source>
        <translation> Outputs </translation>
    </message>
    <message>
        <source>端口对应的设备</source>
        <translation>Device of the port</translation>
    </message>
    <message>
        <source>端口名称：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud rate:</translation>
    </message>
    <message>
        <source>奇偶校验：</source>
        <translation>Parity:</translation>
    </message>
    <message>
        <source>数据位：</source>
        <translation>Data bits:</translation>
    </message>
    <message>
        <source>停止位：</source>
        <translation>Stop bits:</translation>
    </message>
</context>
<context>
    <name>TCommandDialog</name>
    <message>
        <source>添加命令</source>
        <translation>Add Command</translation>
    </message>
    <message>
        <source>编辑命令</source>
        <translation>Edit Command</translation>
    </message>
    <message>
        <source>可不填：列表中显示数据</source>
        <translation>Optional: the list shows the data</translation>
    </message>
    <message>
        <source>名称(&amp;N)：</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>数据(&amp;D)：</source>
        <translation>&amp;Data:</translation>
    </message>
</context>
<context>
    <name>TCommandList</name>
    <message>
        <source>没有要发送的数据</source>
        <translation>no data to send</translation>
    </message>
    <message>
        <source>名称超过 %1 个字符</source>
        <translation>name longer than %1 characters</translation>
    </message>
    <message>
        <source>数据超过 %1 个字符</source>
        <translation>data longer than %1 characters</translation>
    </message>
    <message>
        <source>无效的十六进制数</source>
        <translation>invalid hex data</translation>
    </message>
    <message>
        <source>应有字段 name、text（文字）、hex（true 或 false）、line_ending 和 checksum</source>
        <translation>expected the fields name, text (a string), hex (true or false), line_ending and checksum</translation>
    </message>
    <message>
        <source>未知的行尾“%1”（可用 none、CR、LF、CRLF）</source>
        <translation>unknown line end &quot;%1&quot; (use none, CR, LF or CRLF)</translation>
    </message>
    <message>
        <source>未知的校验“%1”</source>
        <translation>unknown checksum &quot;%1&quot;</translation>
    </message>
    <message>
        <source>列表已有 %1 条命令，不能再多</source>
        <translation>the list already holds %1 commands, the most it can</translation>
    </message>
    <message>
        <source>所有命令的名称和数据合计不能超过 %1 个字符</source>
        <translation>the names and data of all commands together cannot exceed %1 characters</translation>
    </message>
    <message>
        <source>不是 Serial Desk 的命令列表（缺少 &quot;format&quot;: &quot;%1&quot;）</source>
        <translation>not a Serial Desk command list (no &quot;format&quot;: &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>命令列表的版本是 %1，本程序只读版本 %2</source>
        <translation>the command list is version %1; this program reads version %2 only</translation>
    </message>
    <message>
        <source>缺少命令数组 &quot;commands&quot;</source>
        <translation>no &quot;commands&quot; array</translation>
    </message>
    <message>
        <source>第 %1 条命令：%2</source>
        <translation>command %1: %2</translation>
    </message>
</context>
<context>
    <name>TCommandPanel</name>
    <message>
        <source>命令列表</source>
        <translation>Command list</translation>
    </message>
    <message>
        <source>单击命令左边的按钮发送它，或选中后按回车；Ctrl+1 … Ctrl+9 发送前九条。</source>
        <translation>Click the button left of a command to send it, or select it and press Enter; Ctrl+1 … Ctrl+9 send the first nine.</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加一条命令</source>
        <translation>Add a command</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>编辑选中的命令</source>
        <translation>Edit the selected command</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>删除选中的命令</source>
        <translation>Remove the selected command</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>把选中的命令上移一行</source>
        <translation>Move the selected command up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>把选中的命令下移一行</source>
        <translation>Move the selected command down</translation>
    </message>
    <message>
        <source>导入…</source>
        <translation>Import…</translation>
    </message>
    <message>
        <source>从命令文件（JSON）加入命令；已有的相同命令不重复加入。</source>
        <translation>Add commands from a command file (JSON); commands already in the list are not added twice.</translation>
    </message>
    <message>
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>把命令列表保存为命令文件（JSON），供他人导入。</source>
        <translation>Save the command list as a command file (JSON) for others to import.</translation>
    </message>
    <message>
        <source>按顺序发送</source>
        <translation>Send All</translation>
    </message>
    <message>
        <source>从第一条起依次发送全部命令，每条之后等待设定的间隔；再按一次立即停止。</source>
        <translation>Send every command in turn from the first, waiting the set interval after each; click again to stop at once.</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>命令间隔</source>
        <translation>Interval between commands</translation>
    </message>
    <message>
        <source>间隔：</source>
        <translation>Interval:</translation>
    </message>
    <message>
        <source>发送轮数</source>
        <translation>Rounds to send</translation>
    </message>
    <message>
        <source>轮数：</source>
        <translation>Rounds:</translation>
    </message>
    <message>
        <source>  [十六进制]</source>
        <translation>  [hex]</translation>
    </message>
    <message>
        <source>发送此命令</source>
        <translation>Send this command</translation>
    </message>
    <message>
        <source>命令列表无法保存到设置文件 %1；本次运行中仍可使用，可导出保存。</source>
        <translation>The command list cannot be saved to the settings file %1. It works for this run; export it to keep it.</translation>
    </message>
    <message>
        <source>导入命令列表</source>
        <translation>Import Command List</translation>
    </message>
    <message>
        <source>无法导入 %1：%2。命令列表没有改动。</source>
        <translation>Cannot import %1: %2. The command list is unchanged.</translation>
    </message>
    <message>
        <source>大于 1 MiB，不是命令列表</source>
        <translation>larger than 1 MiB, not a command list</translation>
    </message>
    <message>
        <source>已从 %1 导入 %2 条新命令。</source>
        <translation>Imported %2 new commands from %1.</translation>
    </message>
    <message>
        <source>导出命令列表</source>
        <translation>Export Command List</translation>
    </message>
    <message>
        <source>命令列表 (*.json)</source>
        <translation>Command lists (*.json)</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>第 %1/%2 条，第 %3/%4 轮</source>
        <translation>Command %1/%2, round %3/%4</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>TEntryDialog</name>
    <message>
        <source>。</source>
        <translation>.</translation>
    </message>
</context>
<context>
    <name>TEntryList</name>
    <message>
        <source>不是 JSON 文件（第 %1 个字节处：%2）</source>
        <translation>not a JSON file (at byte %1: %2)</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
</context>
<context>
    <name>TEntryPanel</name>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>无法导出到 %1：%2。</source>
        <translation>Cannot export to %1: %2.</translation>
    </message>
</context>
<context>
    <name>TLanguageMenu</name>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
</context>
<context>
    <name>TLineToggles</name>
    <message>
        <source>调制解调器输出线</source>
        <translation>Modem output lines</translation>
    </message>
    <message>
        <source>DTR 输出线</source>
        <translation>DTR line</translation>
    </message>
    <message>
        <source>RTS 输出线</source>
        <translation>RTS line</translation>
    </message>
    <message>
        <source>%1 脉冲</source>
        <translation>Pulse %1</translation>
    </message>
    <message>
        <source>%1 脉冲（%2 毫秒）</source>
        <translation>Pulse %1 (%2 ms)</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>脉冲长度</source>
        <translation>Pulse length</translation>
    </message>
    <message>
        <source>脉冲长度：</source>
        <translation>Pulse length:</translation>
    </message>
    <message>
        <source>ESP32 复位进入下载模式</source>
        <translation>Reset ESP32 into Boot Loader</translation>
    </message>
    <message>
        <source>DTR 关、RTS 开（EN 拉低），100 毫秒后 DTR 开、RTS 关（IO0 拉低，EN 释放），再过 50 毫秒 DTR 关</source>
        <translation>DTR off, RTS on (EN low); after 100 ms DTR on, RTS off (IO0 low, EN released); after 50 ms more, DTR off</translation>
    </message>
    <message>
        <source>端口未打开</source>
        <translation>The port is not open</translation>
    </message>
    <message>
        <source>正在设置端口…</source>
        <translation>Setting up the port…</translation>
    </message>
    <message>
        <source>此端口没有调制解调器控制线（如伪终端、原始 TCP 端口），无法设置 DTR 和 RTS</source>
        <translation>This port has no modem control lines (a pseudo-terminal or a raw TCP port, for example): DTR and RTS cannot be set</translation>
    </message>
    <message>
        <source>%1：%2。单击切换，右键可发脉冲或让 ESP32 进入下载模式</source>
        <translation>%1: %2. Click to switch; right-click to pulse it or put an ESP32 into its boot loader</translation>
    </message>
    <message>
        <source>开</source>
        <translation>on</translation>
    </message>
    <message>
        <source>关</source>
        <translation>off</translation>
    </message>
</context>
<context>
    <name>TOptionRow</name>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>纯文本发送时在每次发送的末尾加上的行尾；十六进制发送不加。</source>
        <translation>The line end added to each send of plain text; none is added to hex sends.</translation>
    </message>
    <message>
        <source>行尾：</source>
        <translation>Line end:</translation>
    </message>
    <message>
        <source>文本编码</source>
        <translation>Text encoding</translation>
    </message>
    <message>
        <source>纯文本发送和显示所用的编码，GB18030 兼容 GBK 和 GB2312；十六进制发送、显示和保存不受影响。</source>
        <translation>The encoding of plain text sent and shown; GB18030 covers GBK and GB2312. Hex sending, display and saving are not affected.</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>显示标示时在每行前加上收到数据的时间（精确到毫秒）；以十六进制保存到文件时每次收到的数据单独一行，同样带时间。</source>
        <translation>With labels shown, each line starts with the time the data came in (to the millisecond). When saving hex to a file, each piece of data received goes on its own line with its time.</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>发送历史</source>
        <translation>Send history</translation>
    </message>
    <message>
        <source>最近发送过的数据；在发送框中按上、下方向键逐条调出，按 Alt+下方向键打开此列表。</source>
        <translation>Data sent recently. In the send box, Up and Down step through it; Alt+Down opens this list.</translation>
    </message>
    <message>
        <source>文件发送进度</source>
        <translation>File send progress</translation>
    </message>
    <message>
        <source>发送文件</source>
        <translation>Send File</translation>
    </message>
    <message>
        <source>把一个文件的内容原样发送到端口；发送时再按一次可取消。</source>
        <translation>Send the contents of a file to the port as they are. Click again while sending to cancel.</translation>
    </message>
    <message>
        <source>发送 BREAK</source>
        <translation>Send BREAK</translation>
    </message>
    <message>
        <source>发送 BREAK 信号：让线路在右边设定的时间内保持空号状态。</source>
        <translation>Send a BREAK: hold the line at space for the time set on the right.</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>BREAK 时长</source>
        <translation>BREAK length</translation>
    </message>
    <message>
        <source>  [十六进制]</source>
        <translation>  [hex]</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>清空发送历史</source>
        <translation>Clear Send History</translation>
    </message>
    <message>
        <source>端口未打开。</source>
        <translation>The port is not open.</translation>
    </message>
    <message>
        <source>选择要发送的文件</source>
        <translation>Choose a File to Send</translation>
    </message>
    <message>
        <source>取消发送</source>
        <translation>Cancel Send</translation>
    </message>
    <message>
        <source>已发出 %1 / %2 字节（%p%）</source>
        <translation>%1 / %2 bytes sent (%p%)</translation>
    </message>
    <message>
        <source>读取文件出错（%1），文件发送中止：</source>
        <translation>Error reading the file (%1); file send stopped: </translation>
    </message>
    <message>
        <source>文件在发送时变短了：只发出 %1 字节，开始时共 %2 字节。</source>
        <translation>The file got shorter while being sent: only %1 bytes sent of the %2 it had at the start.</translation>
    </message>
    <message>
        <source>文件在发送时有改动：已按开始时的大小发出 %1 字节，文件现在有 %2 字节。</source>
        <translation>The file changed while being sent: %1 bytes sent, its size at the start; it now has %2 bytes.</translation>
    </message>
    <message>
        <source>文件发送完成：已发出 %1 字节。</source>
        <translation>File sent: %1 bytes.</translation>
    </message>
    <message>
        <source>文件发送中止：</source>
        <translation>File send stopped: </translation>
    </message>
    <message>
        <source>已发出 %1 字节，共 %2 字节。</source>
        <translation>%1 of %2 bytes sent.</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>在每次发送的数据（十六进制解析或文本编码之后、行尾之前）末尾加上的校验；右边显示按发送框中的数据算出的校验字节。</source>
        <translation>The checksum added to each send (over the bytes after hex parsing or text encoding, before the line end); the bytes it adds for the send box&apos;s data show on the right.</translation>
    </message>
    <message>
        <source>附加的校验字节</source>
        <translation>Checksum bytes added</translation>
    </message>
    <message>
        <source>命令</source>
        <translation>Commands</translation>
    </message>
    <message>
        <source>命令列表</source>
        <translation>Command list</translation>
    </message>
    <message>
        <source>显示或隐藏命令列表（Ctrl+L）：保存常用的命令，单击或按 Ctrl+1 … Ctrl+9 发送，也可按顺序发送全部。</source>
        <translation>Show or hide the command list (Ctrl+L): keep the commands you use often, send one with a click or Ctrl+1 … Ctrl+9, or send them all in turn.</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>No checksum</translation>
    </message>
    <message>
        <source>分帧</source>
        <translation>Frames</translation>
    </message>
    <message>
        <source>设备停顿至少右边设定的时间才算一帧结束：显示标示时每帧一行，时间为该帧第一个字节收到的时间；不显示标示时每帧之后换行。一帧最长 4096 字节。</source>
        <translation>A frame ends only where the device paused for at least the time at the right: numbered lines show one frame each, stamped with the time its first byte was read; the stream starts a new line after each frame. A frame is at most 4096 bytes.</translation>
    </message>
    <message>
        <source>分帧停顿</source>
        <translation>Pause that ends a frame</translation>
    </message>
    <message>
        <source>设备停顿多久算一帧结束（1 到 1000 毫秒）。</source>
        <translation>How long the device must pause for a frame to end (1 to 1000 ms).</translation>
    </message>
    <message>
        <source>应答</source>
        <translation>Replies</translation>
    </message>
    <message>
        <source>自动应答</source>
        <translation>Automatic replies</translation>
    </message>
    <message>
        <source>显示或隐藏自动应答（Ctrl+R）：收到与规则匹配的数据时自动发送规则的应答，可代替设备的另一方。</source>
        <translation>Show or hide the automatic replies (Ctrl+R): when received data matches a rule, its reply goes out by itself, standing in for the other side of the line.</translation>
    </message>
    <message>
        <source>显示发送</source>
        <translation>Show sent</translation>
    </message>
    <message>
        <source>把发出的数据也显示在接收区中，单独一行，以 TX: 标出，与收到的 RX: 行按先后排列；保存到文件的仍只有收到的数据。</source>
        <translation>Shows what goes out in the receive area too, each send on a line of its own marked TX:, in order with the received RX: lines; capture files still keep only received data.</translation>
    </message>
    <message>
        <source>文件发送已取消：</source>
        <translation>File transfer cancelled: </translation>
    </message>
    <message>
        <source>开始发送文件 %1，共 %2 字节。</source>
        <translation>Sending file %1, %2 bytes.</translation>
    </message>
    <message>
        <source>附加文本</source>
        <translation>With text</translation>
    </message>
    <message>
        <source>十六进制显示时在每行的十六进制之后以所选编码显示同样的字节，不可显示的字节显示为点；连续显示时每行 16 字节。保存到文件的数据不受影响。</source>
        <translation>While hex is shown, shows the same bytes as text in the chosen encoding after the hex of each line, bytes that cannot be shown as dots; a stream shows 16 bytes a line. Capture files are not affected.</translation>
    </message>
</context>
<context>
    <name>TPlotView</name>
    <message>
        <source>波形图</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>样本</source>
        <translation>Sample</translation>
    </message>
</context>
<context>
    <name>TPlotWindow</name>
    <message>
        <source>波形</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停时图形保持不动，接收照常，新的样本仍然保留；继续后立即显示最新的样本。</source>
        <translation>While paused the plot stands still; data is still received and new samples are kept. Resume shows the latest samples at once.</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清除所有样本和曲线。</source>
        <translation>Remove all samples and curves.</translation>
    </message>
    <message>
        <source>导出图片…</source>
        <translation>Save Image…</translation>
    </message>
    <message>
        <source>把当前显示的图形保存为 PNG 图片。</source>
        <translation>Save the plot as shown to a PNG image.</translation>
    </message>
    <message>
        <source>导出数据…</source>
        <translation>Save Data…</translation>
    </message>
    <message>
        <source>把当前显示的样本保存为 CSV 文件。</source>
        <translation>Save the samples shown to a CSV file.</translation>
    </message>
    <message>
        <source>显示和保留最新的多少个样本（每行数字为一个样本）。</source>
        <translation>How many of the latest samples to show and keep (each line of numbers is one sample).</translation>
    </message>
    <message>
        <source>样本数：</source>
        <translation>Samples:</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>固定</source>
        <translation>Fixed</translation>
    </message>
    <message>
        <source>自动：纵轴随显示的曲线缩放；固定：纵轴取下面的上下限。</source>
        <translation>Auto: the value axis fits the curves shown. Fixed: it runs between the limits below.</translation>
    </message>
    <message>
        <source>纵轴：</source>
        <translation>Y axis:</translation>
    </message>
    <message>
        <source>下限：</source>
        <translation>Min:</translation>
    </message>
    <message>
        <source>上限：</source>
        <translation>Max:</translation>
    </message>
    <message>
        <source>光标读数</source>
        <translation>Cursor reading</translation>
    </message>
    <message>
        <source>显示或隐藏这条曲线。</source>
        <translation>Show or hide this curve.</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>在图上移动鼠标，或点一下图形后按左右方向键，读取各条曲线的数值。</source>
        <translation>Move the mouse over the plot, or click it and press Left or Right, to read the values of the curves.</translation>
    </message>
    <message>
        <source>无法保存文件 %1：%2</source>
        <translation>Cannot save the file %1: %2</translation>
    </message>
    <message>
        <source>导出图片</source>
        <translation>Save Image</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Save Data</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
</context>
<context>
    <name>TPortSession</name>
    <message>
        <source>端口已断开，设备可能已被拔出。</source>
        <translation>The port was disconnected; the device may have been unplugged.</translation>
    </message>
    <message>
        <source>端口已关闭，</source>
        <translation>The port was closed; </translation>
    </message>
    <message>
        <source>端口不存在或者被占用！</source>
        <translation>The port does not exist or is in use!</translation>
    </message>
</context>
<context>
    <name>TPreferenceKeeper</name>
    <message>
        <source>下次启动时使用新的界面语言。</source>
        <translation>The new language takes effect the next time the program starts.</translation>
    </message>
    <message>
        <source>设置文件 %1 没有读取（%2），也无法改名保留；设置不会保存，直到把它移走。</source>
        <translation>The settings file %1 was not read (%2) and could not be renamed to keep it. Settings will not be saved until it is moved away.</translation>
    </message>
    <message>
        <source>设置文件 %1 没有读取（%2），已改名为 %3 保留；本次从默认设置开始。</source>
        <translation>The settings file %1 was not read (%2); it was kept as %3. This run starts from the default settings.</translation>
    </message>
</context>
<context>
    <name>TReceiveView</name>
    <message>
        <source>复制(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>全选(&amp;A)</source>
        <translation>Select &amp;All</translation>
    </message>
</context>
<context>
    <name>TReplyDialog</name>
    <message>
        <source>添加应答规则</source>
        <translation>Add Reply Rule</translation>
    </message>
    <message>
        <source>编辑应答规则</source>
        <translation>Edit Reply Rule</translation>
    </message>
    <message>
        <source>可不填：列表中显示匹配的数据</source>
        <translation>Optional: the list shows what is matched</translation>
    </message>
    <message>
        <source>收到的一帧（分帧时）或一行（不分帧时）与它相同或以它开头时应答。十六进制时 ?? 表示任意字节，如 01 03 ?? ?? 00 0A ?? ??；文字不计帧末的行尾。</source>
        <translation>Replies when a received frame (with Frames on) or line (without) is this, or starts with it. In hex ?? stands for any byte, e.g. 01 03 ?? ?? 00 0A ?? ??; text is compared without the line end at the end of the frame.</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>完全相同</source>
        <translation>Exactly</translation>
    </message>
    <message>
        <source>开头相同</source>
        <translation>Starts with</translation>
    </message>
    <message>
        <source> 毫秒</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>应答延时</source>
        <translation>Reply delay</translation>
    </message>
    <message>
        <source>名称(&amp;N)：</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>匹配(&amp;M)：</source>
        <translation>&amp;Match:</translation>
    </message>
    <message>
        <source>匹配方式(&amp;K)：</source>
        <translation>Match &amp;kind:</translation>
    </message>
    <message>
        <source>应答(&amp;R)：</source>
        <translation>&amp;Reply:</translation>
    </message>
    <message>
        <source>延时(&amp;D)：</source>
        <translation>&amp;Delay:</translation>
    </message>
</context>
<context>
    <name>TReplyPanel</name>
    <message>
        <source>启用自动应答</source>
        <translation>Reply automatically</translation>
    </message>
    <message>
        <source>收到的一帧与某条规则匹配时自动发送它的应答；从上往下找，只用第一条匹配的规则。一秒内超过 %1 次应答时自动停止。</source>
        <translation>When a received frame matches a rule, the rule&apos;s reply goes out by itself; the rules are tried from the top and only the first that matches replies. Replying stops by itself after more than %1 replies within a second.</translation>
    </message>
    <message>
        <source>应答规则</source>
        <translation>Reply rules</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加一条应答规则</source>
        <translation>Add a reply rule</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>编辑选中的规则</source>
        <translation>Edit the selected rule</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>删除选中的规则</source>
        <translation>Remove the selected rule</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>把选中的规则上移一行：先匹配的先应答</source>
        <translation>Move the selected rule up: the first rule that matches replies</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>把选中的规则下移一行</source>
        <translation>Move the selected rule down</translation>
    </message>
    <message>
        <source>导入…</source>
        <translation>Import…</translation>
    </message>
    <message>
        <source>从应答文件（JSON）加入规则；已有的相同规则不重复加入。</source>
        <translation>Add rules from a reply file (JSON); rules already in the list are not added twice.</translation>
    </message>
    <message>
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>把应答规则保存为应答文件（JSON），供他人导入。</source>
        <translation>Save the reply rules as a reply file (JSON) for others to import.</translation>
    </message>
    <message>
        <source>导入应答规则</source>
        <translation>Import Reply Rules</translation>
    </message>
    <message>
        <source>导出应答规则</source>
        <translation>Export Reply Rules</translation>
    </message>
    <message>
        <source>应答规则 (*.json)</source>
        <translation>Reply rules (*.json)</translation>
    </message>
    <message>
        <source>大于 1 MiB，不是应答规则</source>
        <translation>larger than 1 MiB, not reply rules</translation>
    </message>
    <message>
        <source>无法导入 %1：%2。应答规则没有改动。</source>
        <translation>Cannot import %1: %2. The reply rules are unchanged.</translation>
    </message>
    <message>
        <source>已从 %1 导入 %2 条新应答规则。</source>
        <translation>Imported %2 new reply rules from %1.</translation>
    </message>
    <message>
        <source>应答规则无法保存到设置文件 %1；本次运行中仍可使用，可导出保存。</source>
        <translation>The reply rules cannot be saved to the settings file %1. They work for this run; export them to keep them.</translation>
    </message>
    <message>
        <source>  （延时 %1 毫秒）</source>
        <translation>  (after %1 ms)</translation>
    </message>
    <message>
        <source>  已应答 %1 次</source>
        <translation>  replied %1 times</translation>
    </message>
    <message>
        <source>开头相同：</source>
        <translation>Starts with: </translation>
    </message>
    <message>
        <source>完全相同：</source>
        <translation>Exactly: </translation>
    </message>
</context>
<context>
    <name>TReplyRules</name>
    <message>
        <source>没有要匹配的数据</source>
        <translation>nothing to match</translation>
    </message>
    <message>
        <source>名称超过 %1 个字符</source>
        <translation>name longer than %1 characters</translation>
    </message>
    <message>
        <source>匹配的数据超过 %1 个字符</source>
        <translation>match longer than %1 characters</translation>
    </message>
    <message>
        <source>无效的匹配：应为十六进制数，?? 表示任意字节</source>
        <translation>invalid match: expected hex bytes, ?? for any byte</translation>
    </message>
    <message>
        <source>延时应为 0 到 %1 毫秒</source>
        <translation>the delay must be 0 to %1 ms</translation>
    </message>
    <message>
        <source>应有字段 name、match、match_hex（true 或 false）、match_kind、reply、reply_hex、line_ending、checksum 和 delay_ms（整数）</source>
        <translation>expected the fields name, match, match_hex (true or false), match_kind, reply, reply_hex, line_ending, checksum and delay_ms (a whole number)</translation>
    </message>
    <message>
        <source>未知的匹配方式“%1”（可用 exact、starts_with）</source>
        <translation>unknown match kind &quot;%1&quot; (use exact or starts_with)</translation>
    </message>
    <message>
        <source>列表已有 %1 条应答规则，不能再多</source>
        <translation>the list already holds %1 reply rules, the most it can</translation>
    </message>
    <message>
        <source>所有应答规则的名称、匹配和应答合计不能超过 %1 个字符</source>
        <translation>the names, matches and replies of all rules together cannot exceed %1 characters</translation>
    </message>
    <message>
        <source>不是 Serial Desk 的应答列表（缺少 &quot;format&quot;: &quot;%1&quot;）</source>
        <translation>not Serial Desk reply rules (no &quot;format&quot;: &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>应答列表的版本是 %1，本程序只读版本 %2</source>
        <translation>the reply rules are version %1; this program reads version %2 only</translation>
    </message>
    <message>
        <source>缺少应答规则数组 &quot;rules&quot;</source>
        <translation>no &quot;rules&quot; array</translation>
    </message>
    <message>
        <source>第 %1 条应答规则：%2</source>
        <translation>rule %1: %2</translation>
    </message>
</context>
<context>
    <name>TSearchRow</name>
    <message>
        <source>在接收区中查找</source>
        <translation>Find in received data</translation>
    </message>
    <message>
        <source>查找：</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>查找的内容</source>
        <translation>Text to find</translation>
    </message>
    <message>
        <source>要查找的文字（不分大小写），或勾选“十六进制”后的字节，如 55 AA 03。回车查找下一个，Shift+回车查找上一个，Esc 关闭。</source>
        <translation>The text to find (any case), or with Hex checked the bytes, e.g. 55 AA 03. Enter finds the next match, Shift+Enter the previous one, Esc closes.</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>按十六进制字节查找</source>
        <translation>Find hex bytes</translation>
    </message>
    <message>
        <source>在十六进制显示中查找字节，字节之间的空格和换行不影响查找</source>
        <translation>Find bytes in the hex display, whatever spaces and line breaks lie between them</translation>
    </message>
    <message>
        <source>上一个匹配</source>
        <translation>Previous match</translation>
    </message>
    <message>
        <source>上一个（Shift+F3）</source>
        <translation>Previous (Shift+F3)</translation>
    </message>
    <message>
        <source>下一个匹配</source>
        <translation>Next match</translation>
    </message>
    <message>
        <source>下一个（F3）</source>
        <translation>Next (F3)</translation>
    </message>
    <message>
        <source>匹配数</source>
        <translation>Matches</translation>
    </message>
    <message>
        <source>关闭查找</source>
        <translation>Close find</translation>
    </message>
    <message>
        <source>关闭查找（Esc）</source>
        <translation>Close find (Esc)</translation>
    </message>
    <message>
        <source>无效的十六进制数</source>
        <translation>Invalid hex data</translation>
    </message>
</context>
<context>
    <name>TSendFields</name>
    <message>
        <source>十六进制时每个十六进制数据之间用空格隔开，如 01 03 00 00 00 0A。</source>
        <translation>In hex, separate the bytes with spaces, e.g. 01 03 00 00 00 0A.</translation>
    </message>
    <message>
        <source>十六进制</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>纯文本末尾加上的行尾；十六进制不加。</source>
        <translation>The line end added to plain text; none is added to hex.</translation>
    </message>
    <message>
        <source>附加的校验字节</source>
        <translation>Checksum bytes added</translation>
    </message>
    <message>
        <source>行尾(&amp;E)：</source>
        <translation>Line &amp;end:</translation>
    </message>
    <message>
        <source>校验(&amp;C)：</source>
        <translation>&amp;Checksum:</translation>
    </message>
</context>
<context>
    <name>TStatusBar</name>
    <message>
        <source>开</source>
        <translation>on</translation>
    </message>
    <message>
        <source>关</source>
        <translation>off</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>状态栏</source>
        <translation>Status bar</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>设备实际运行的设置</source>
        <translation>Settings the device actually runs at</translation>
    </message>
    <message>
        <source>重新打开端口</source>
        <translation>Reopening the port</translation>
    </message>
    <message>
        <source>收发字节数</source>
        <translation>Bytes received and sent</translation>
    </message>
    <message>
        <source>打开端口以来收到和发出的字节数，单击清零</source>
        <translation>Bytes received and sent since the port was opened; click to reset</translation>
    </message>
    <message>
        <source>调制解调器输入线</source>
        <translation>Modem input lines</translation>
    </message>
    <message>
        <source>自动重连</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>设备重新接入时自动重新打开端口</source>
        <translation>Reopen the port when the device is plugged in again</translation>
    </message>
    <message>
        <source>端口因设备拔出而关闭后，设备重新接入时以相同的设置重新打开它</source>
        <translation>After the port closed because its device was unplugged, reopen it with the same settings when the device comes back</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>TStatusModel</name>
    <message>
        <source>正在连接 COM%1</source>
        <translation>Connecting to COM%1</translation>
    </message>
    <message>
        <source>端口已关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>实际 </source>
        <translation>Actual </translation>
    </message>
    <message>
        <source>部分设置未生效</source>
        <translation>Some settings not applied</translation>
    </message>
    <message>
        <source>收 %1  发 %2</source>
        <translation>RX %1  TX %2</translation>
    </message>
    <message>
        <source>等待重新连接，下次尝试 %1</source>
        <translation>Waiting to reconnect, next try at %1</translation>
    </message>
    <message>
        <source>等待设备重新接入…</source>
        <translation>Waiting for the device to come back…</translation>
    </message>
    <message>
        <source>设备重新接入，已重新打开</source>
        <translation>Device back, port reopened</translation>
    </message>
    <message>
        <source>等待端口链接 %1 重新建立…</source>
        <translation>Waiting for the port link %1 to be made again…</translation>
    </message>
</context>
<context>
    <name>TextCodec</name>
    <message>
        <source>系统不支持 GB18030 编码转换</source>
        <translation>The system cannot convert GB18030 text</translation>
    </message>
    <message>
        <source>编码转换失败</source>
        <translation>Text conversion failed</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>接收的数据</source>
        <translation>Received data</translation>
    </message>
    <message>
        <source>设置端口</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>打开端口</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关闭端口</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>端口状态</source>
        <translation>Port state</translation>
    </message>
    <message>
        <source>清空显示区</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>停止显示</source>
        <translation>Pause View</translation>
    </message>
    <message>
        <source>波形</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>打开波形窗口</source>
        <translation>Open the plot window</translation>
    </message>
    <message>
        <source>把收到的每行数字画成曲线（Ctrl+Shift+P）。</source>
        <translation>Plot each line of numbers received as curves (Ctrl+Shift+P).</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>连续发送</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>间隔：</source>
        <translation>Every:</translation>
    </message>
    <message>
        <source>毫秒</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>十六进制发送</source>
        <translation>Send hex</translation>
    </message>
    <message>
        <source>十六进制显示</source>
        <translation>Show hex</translation>
    </message>
    <message>
        <source>自动清空</source>
        <translation>Auto clear</translation>
    </message>
    <message>
        <source>显示标示</source>
        <translation>Show labels</translation>
    </message>
    <message>
        <source>保存到文件</source>
        <translation>Save to file</translation>
    </message>
    <message>
        <source>二进制保存</source>
        <translation>Save binary</translation>
    </message>
    <message>
        <source>作者</source>
        <translation>Email the author</translation>
    </message>
    <message>
        <source>在此处写入要发送的数据，如果是十六进制发送，则每个十六进制数据之间用空格隔开。</source>
        <translation>Type the data to send here. For hex sending, separate the hex bytes with spaces.</translation>
    </message>
    <message>
        <source>发送的数据：</source>
        <translation>Data to send:</translation>
    </message>
    <message>
        <source>把接收到的数据保存到此处指定的文件中(需要选择[保存到文件]复选框)。</source>
        <translation>Received data is saved to the file named here (tick [Save to file]).</translation>
    </message>
    <message>
        <source>选择保存数据的文件</source>
        <translation>Choose the file to save data to</translation>
    </message>
    <message>
        <source>数据保存到：</source>
        <translation>Save data to:</translation>
    </message>
    <message>
        <source>作
者</source>
        <translation>@</translation>
    </message>
    <message>
        <source>正在连接端口…</source>
        <translation>Connecting to the port…</translation>
    </message>
    <message>
        <source>端口处于打开状态。</source>
        <translation>The port is open.</translation>
    </message>
    <message>
        <source>端口处于关闭状态。</source>
        <translation>The port is closed.</translation>
    </message>
    <message>
        <source>端口未打开。</source>
        <translation>The port is not open.</translation>
    </message>
    <message>
        <source>请输入发送数据。</source>
        <translation>Enter the data to send.</translation>
    </message>
    <message>
        <source>无效的十六进制数。</source>
        <translation>Invalid hex number.</translation>
    </message>
    <message>
        <source>继续显示</source>
        <translation>Resume View</translation>
    </message>
</context>
</TS>
