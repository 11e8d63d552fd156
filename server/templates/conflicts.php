<?php defined('INVENTORY_PAGE') || exit; // Identities that a person must look at: one machine under two units, or two machines under one identity. ?>
<p>Máy được gửi dưới hai đơn vị, hoặc hai máy có cùng định danh nhưng phần cứng khác nhau. Máy chủ không tự gộp chúng; hãy kiểm tra từng trường hợp.</p>
<?php if ($conflicts === []): ?>
<p>Không có xung đột nào.</p>
<?php endif; ?>
<?php foreach ($conflicts as $c): ?>
<section class="conflict">
  <h2><a href="<?= e(dashboard_url(['view' => 'machine', 'key' => $c['machine_key']])) ?>"><?= e($c['machine_key']) ?></a></h2>
  <p>
    Định danh theo: <?= e(IDENTITY_RULE_LABELS[$c['identity_rule']] ?? $c['identity_rule']) ?>.
<?php if (in_array('units', $c['kinds'], true)): ?>
    <span class="tag">gửi dưới nhiều đơn vị</span>
<?php endif; ?>
<?php if (in_array('hardware', $c['kinds'], true)): ?>
    <span class="tag">phần cứng khác nhau</span>
<?php endif; ?>
  </p>
  <table>
    <thead><tr><th>Đơn vị</th><th>Tên máy</th><th>Hãng</th><th>Mẫu máy</th><th>Số sê-ri</th><th class="num">Lượt gửi</th><th>Lần gửi cuối</th></tr></thead>
    <tbody>
<?php foreach ($c['variants'] as $v): ?>
      <tr>
        <td><?= e($v['unit_name']) ?></td>
        <td><?= e($v['computer_name']) ?></td>
        <td><?= e($v['manufacturer']) ?></td>
        <td><?= e($v['model']) ?></td>
        <td><?= e($v['serial_number']) ?></td>
        <td class="num"><?= e($v['submissions']) ?></td>
        <td><?= e(local_time($v['last_received_at'])) ?></td>
      </tr>
<?php endforeach; ?>
    </tbody>
  </table>
</section>
<?php endforeach; ?>
