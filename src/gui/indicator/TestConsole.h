#pragma once

#include "core/indicator/ConsoleText.h"
#include "core/indicator/DataSearch.h"
#include "core/indicator/FrameRule.h"
#include "core/indicator/IndicatorFinder.h"

#include <QTimer>
#include <QWidget>
#include <memory>

struct AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class WeightGraph;

/** The boxes of the communication setup window that the console reads and fills. */
struct ConsoleBoxes
{
    QComboBox* port = nullptr;          // ComboBox1
    QComboBox* baud = nullptr;          // ComboBox2
    QComboBox* parity = nullptr;        // ComboBox3
    QComboBox* dataBits = nullptr;      // ComboBox4
    QComboBox* stopBits = nullptr;      // ComboBox5
    QComboBox* direction = nullptr;     // ComboBox7
    QLineEdit* readInterval = nullptr;  // Edit2
    QLineEdit* startChar = nullptr;     // Edit3, control characters shown as their symbols
    QLineEdit* underloadSign = nullptr; // Edit4
    QLineEdit* weightOffset = nullptr;  // Edit5
    QLineEdit* weightCount = nullptr;   // Edit6
    QLineEdit* signOffset = nullptr;    // Edit7
    QLineEdit* signCount = nullptr;     // Edit8
    QComboBox* protocol = nullptr;      // the protocol's name as item data
};

/**
 * The test console of the communication setup window: a small serial terminal on the window's line
 * (open and close, received text or hexadecimal, counters, sending text, hexadecimal bytes or a file,
 * saving what arrived), the test of the frame rule on the live stream, and the searches that help find
 * an unknown indicator's line settings and frame parameters. Slots carry the window's handler names.
 */
class TestConsole final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TestConsole)

public:
    /** In test mode, a display this long without a chunk shows that there is no reading. */
    static constexpr int SilenceMs = 2000;
    inline static const QString NoReadingText = QStringLiteral("无信号");
    /** In test mode, bytes that have arrived for UnreadWatch::UnreadMs without a reading. */
    inline static const QString UnreadableText = QStringLiteral("收到数据，但无法解析");

    TestConsole(AppContext& ctx, SerialLine& line, const ConsoleBoxes& boxes, QWidget* parent);
    ~TestConsole() override;

    /** The search buttons, for the window's row of numbered steps. */
    QList<QPushButton*> searchButtons() const;
    /** Stops timers and searches; the window closes the line. */
    void shutdown();

    /** The data search behind "2.自动寻找数据". */
    const DataSearch& dataSearch() const { return m_dataSearch; }

    bool ParamSearchStarted = false;
    qint64 RxCount = 0;
    qint64 TxCount = 0;

public Q_SLOTS:
    void btnSwitchClick();                          // "打开串口" / "关闭串口"
    void BitBtn1Click();                            // "测试结果" / "结束": test mode on or off
    void Comm1ReceiveData(const QByteArray& chunk); // the line's received chunks
    void BitBtn2Click();                            // "1.自动寻找参数" / "1.搜索停止"
    void Timer2Timer();                             // the parameter search's tick
    void BitBtn3Click();                            // "2.自动寻找数据" / "2.搜索停止"
    void Timer3Timer();                             // the data search's tick
    void RzBitBtn1Click();                          // "测试": one step of the data search
    void btnSendClick();                            // "计数清零"
    void BitBtn9Click();                            // "发送以上字符"
    void BitBtn7Click();                            // "选择文件"
    void BitBtn8Click();                            // "发送文件"
    void cbAutoSendClick();                         // the check box "自动发送"
    void Timer1Timer();                             // the auto-send tick
    void BitBtn5Click();                            // "显示发送面板" / "隐藏发送面板"
    void BitBtn6Click();                            // "保存文本数据"
    void Memo1DblClick();                           // a double click on the receive area
    void Memo2DblClick();                           // a double click on the send area
    void Memo3DblClick();                           // a double click on the last-chunk area
    /** The search that decides ("自动识别仪表"): finds the line settings and frame parameters by itself. */
    void btnFindClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPortRow();
    QWidget* buildAreas();
    QWidget* buildSendPanel();
    QWidget* buildStatusRow();
    void connectControls();

    LineSettings portSettings();
    void reopenPort();
    void setPortBoxesEnabled(bool enabled);
    void refreshStatus();
    void showRx();
    void showTx();
    void addReceivedLine(const QByteArray& bytes, const QString& shown);
    void displayChunk(const QByteArray& chunk);
    void testChunk(const QByteArray& chunk);
    /** The frame the chunk completes, by the protocol chosen or the frame rule of the boxes. */
    std::optional<IndicatorFrame> testFrame(const QByteArray& chunk, const QByteArray& window);
    void showFrame(const IndicatorFrame& frame);
    QString protocolName() const;
    FrameParameters boxParameters() const;
    void pollIndicator();
    void showNumber(const QString& text);
    void sendBytes(const QByteArray& bytes);
    QByteArray sendAreaBytes() const;
    std::array<int, 4> lineBoxIndexes() const;
    void setLineBoxIndexes(const std::array<int, 4>& indexes);
    void showLineSettings(const LineSettings& settings);
    void stopParamSearch();
    void stopDataSearch();
    bool directionReversed() const;
    void finderFinished(const IndicatorFinder::Result& result);
    /** Baud, parity, data bits, stop bits and read interval as typed. */
    QStringList lineBoxTexts() const;
    void restoreLineBoxes(const QStringList& texts);

    AppContext& m_ctx;
    SerialLine& m_line;
    ConsoleBoxes m_boxes;
    LineSettings m_settings;
    FrameHistory m_history;
    std::unique_ptr<FrameDecoder> m_decoder;
    UnreadWatch m_unread;
    RecentWeights m_recent;
    QTimer m_pollTimer;
    ReceiveLog m_log;
    std::unique_ptr<IndicatorFinder> m_finder;
    QStringList m_boxesBeforeFind;
    DataSearch m_dataSearch;
    // What the switch shows ("关闭串口" while true); other paths open and close the line without it.
    bool m_switchOpen = false;
    // "测试结果" pressed: chunks go through the frame rule instead of to the display.
    bool m_testMode = false;

    QPushButton* m_btnSwitch = nullptr;
    QLabel* m_ImageOn = nullptr;
    QLabel* m_ImageOff = nullptr;
    QCheckBox* m_cbAutoClean = nullptr;
    QCheckBox* m_cbRecHex = nullptr;
    QPushButton* m_BitBtn1 = nullptr;
    QPushButton* m_BitBtn2 = nullptr;
    QPushButton* m_BitBtn3 = nullptr;
    QPushButton* m_BitBtn5 = nullptr;
    QPushButton* m_BitBtn6 = nullptr;
    QPushButton* m_btnFind = nullptr;
    QPlainTextEdit* m_Memo1 = nullptr;
    QPlainTextEdit* m_Memo3 = nullptr;
    WeightGraph* m_graph = nullptr;
    /** The last frame read in test mode, the parts the decoder used highlighted. */
    QLabel* m_frameView = nullptr;
    QLabel* m_RzLEDDisplay1 = nullptr;
    QPushButton* m_RzBitBtn1 = nullptr;
    QLabel* m_RzStatusPane1 = nullptr;
    QLabel* m_RzStatusPane2 = nullptr;
    QLabel* m_RzStatusPane3 = nullptr;
    QPushButton* m_btnSend = nullptr;
    QWidget* m_sendPanel = nullptr;
    QCheckBox* m_cbAutoSend = nullptr;
    QSpinBox* m_SpinEdit1 = nullptr;
    QCheckBox* m_cbsendHex = nullptr;
    QPlainTextEdit* m_Memo2 = nullptr;
    QLineEdit* m_edSendFile = nullptr;
    QPushButton* m_BitBtn7 = nullptr;
    QPushButton* m_BitBtn8 = nullptr;
    QPushButton* m_BitBtn9 = nullptr;
    QTimer m_Timer1{this};
    QTimer m_Timer2{this};
    QTimer m_Timer3{this};
    QTimer m_silence;
};
